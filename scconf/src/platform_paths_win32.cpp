// Win32 paths are the system's own: the stdio set takes them as they are.
#include "scconf/scconf_file_ops.h"
#include "scconf/scconf_platform.h"

extern "C" void scconf_use_platform_paths(void) {
    scconf_set_file_ops(nullptr);
}
