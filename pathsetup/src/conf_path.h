// The directory pathsetup was given and the opensc.conf path formed from it.
#pragma once

#include <cstddef>

namespace pathsetup {

// Room for a Win32 path with its terminating NUL.
constexpr size_t kPathBuffer = 260;

// The directory as given, cut at 259 characters, with one trailing backslash removed.
struct InstallDir {
    char text[kPathBuffer];
};
InstallDir make_install_dir(const char* argument);

// The directory followed by "\opensc.conf". Refused (printed, false) when the directory is
// empty, holds a double quote or a control character (no Windows path can), or the path would
// not fit its buffer.
struct ConfPath {
    char text[kPathBuffer];
};
bool make_conf_path(const InstallDir& dir, ConfPath& path);

}  // namespace pathsetup
