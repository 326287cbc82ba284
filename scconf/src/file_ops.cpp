// The default file operations: stdio on native paths, plus the two steps stdio lacks (flushing
// to disk, replacing a file in one step), which each system names differently.
#include "scconf/scconf_file_ops.h"

#include <cerrno>
#include <cstdio>

#include "file_ops_system.h"

namespace {

int error_or(int fallback) {
    return errno != 0 ? errno : fallback;
}

FILE* stdio_open(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

int stdio_write(FILE* file, const void* data, size_t size) {
    errno = 0;
    if (size == 0 || std::fwrite(data, 1, size, file) == size) return 0;
    return error_or(EIO);
}

int stdio_replace(const char* from, const char* to) {
    return scconf_detail::replace_file(from, to);
}

int stdio_commit(FILE* file) {
    errno = 0;
    if (std::fflush(file) != 0) return error_or(EIO);
    return scconf_detail::sync_to_disk(file);
}

void stdio_remove(const char* path) {
    std::remove(path);
}

const scconf_file_ops stdio_ops = {stdio_open, stdio_write, stdio_commit, stdio_replace,
                                   stdio_remove};
const scconf_file_ops* ops_in_use = &stdio_ops;

}  // namespace

extern "C" const scconf_file_ops* scconf_default_file_ops(void) {
    return &stdio_ops;
}

extern "C" const scconf_file_ops* scconf_set_file_ops(const scconf_file_ops* ops) {
    const scconf_file_ops* previous = ops_in_use;
    ops_in_use = ops != nullptr ? ops : &stdio_ops;
    return previous;
}

extern "C" const scconf_file_ops* scconf_file_ops_in_use(void) {
    return ops_in_use;
}
