// Win32 paths (drive letters, backslashes) mapped onto folders by the platform layer.
#include <cerrno>
#include <cstdio>

#include "platform/win32.h"
#include "scconf/scconf_file_ops.h"
#include "scconf/scconf_platform.h"

namespace {

// rename() takes native paths, so both sides are mapped first; returns 0 or an errno value.
int mapped_replace(const char* from, const char* to) {
    errno = 0;
    if (std::rename(platform::map_path(from).c_str(), platform::map_path(to).c_str()) == 0) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

void mapped_remove(const char* path) {
    std::remove(platform::map_path(path).c_str());
}

// Starts from the stdio set: write and commit work on an open FILE and see no path, so they need
// no mapping.
scconf_file_ops mapped_ops() {
    scconf_file_ops ops = *scconf_default_file_ops();
    ops.open = platform_fopen;
    ops.replace = mapped_replace;
    ops.remove = mapped_remove;
    return ops;
}

}  // namespace

extern "C" void scconf_use_platform_paths(void) {
    // Static because scconf_set_file_ops keeps the pointer, not a copy.
    static const scconf_file_ops ops = mapped_ops();
    scconf_set_file_ops(&ops);
}
