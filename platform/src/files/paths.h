// Where the stand-in keeps its files on this machine.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// $HOME, or the account's home folder when HOME is unset or empty.
std::string home_dir();

// The kit's own folder under the home folder ($HOME/.vaultix): the default place of the
// registry file and of the drive folders.
std::string vaultix_dir();

// The value of an environment variable, or fallback when it is unset or empty.
std::string env_or(const char* name, const std::string& fallback);

// Creates folder and any missing parents with mode; true when it exists afterwards
// (errno set otherwise). Folders that already exist keep their mode.
bool make_dirs(const std::string& folder, mode_t mode);

// The folder part of a POSIX path ("." when it has none).
std::string parent_folder(const std::string& posix_path);

}  // namespace platform
