/*
 * Syncs with fsync and replaces with rename; a failure that leaves errno at 0 still returns EIO.
 */
#include <unistd.h>

#include <cerrno>

#include "file_ops_system.h"

namespace scconf_detail {

int sync_to_disk(FILE* file) {
    return fsync(fileno(file)) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

int replace_file(const char* from, const char* to) {
    return std::rename(from, to) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

}  // namespace scconf_detail
