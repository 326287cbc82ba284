// Win32 path mapping and the folders the stand-in uses.
//
// A Win32 path is mapped textually: ".." and "." stay as the caller wrote them and are resolved
// by the POSIX file system afterwards, so "C:\a\..\b" reaches $VAULTIX_DRIVES/c/b only when
// $VAULTIX_DRIVES/c/a exists. The rest of the path keeps its case (Linux names are
// case-sensitive; Windows names are not).
#include "files/paths.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/win32_files.h"

namespace platform {

namespace {

// The system directory as Windows names it; GetSystemDirectoryA reports it and map_path
// redirects it.
constexpr char kSystemDirectory[] = "C:\\Windows\\system32";

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_nocase(const std::string& s, const std::string& prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (ascii_lower(s[i]) != ascii_lower(prefix[i])) return false;
    }
    return true;
}

std::string with_slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// "X:..." with an ASCII drive letter.
bool has_drive(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

// rest is what follows a mapped prefix: empty, or a component to append below root.
std::string join_below(const std::string& root, const std::string& rest) {
    if (rest.empty()) return root;
    if (rest[0] == '/') return root + rest;
    return root + "/" + rest;
}

// The system directory's mapping, or false when path is not inside it or it is not redirected.
bool map_system_dir(const std::string& slashed, std::string& out) {
    const char* system_dir = getenv("VAULTIX_SYSTEM_DIR");
    if (system_dir == nullptr || *system_dir == '\0') return false;
    const std::string prefix = with_slashes(kSystemDirectory);
    if (!starts_with_nocase(slashed, prefix)) return false;
    std::string rest = slashed.substr(prefix.size());
    if (!rest.empty() && rest[0] != '/') return false;  // "system32x" is another folder
    out = join_below(system_dir, rest);
    return true;
}

}  // namespace

std::string env_or(const char* name, const std::string& fallback) {
    const char* value = getenv(name);
    return (value != nullptr && *value != '\0') ? std::string(value) : fallback;
}

std::string home_dir() {
    const char* home = getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    std::vector<char> buf(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::string vaultix_dir() {
    return home_dir() + "/.vaultix";
}

std::string parent_folder(const std::string& posix_path) {
    std::string::size_type slash = posix_path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return posix_path.substr(0, slash);
}

bool make_dirs(const std::string& folder, mode_t mode) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) return false;
    std::string parent = parent_folder(folder);
    if (parent != folder && parent != "." && !make_dirs(parent, mode)) return false;
    if (::mkdir(folder.c_str(), mode) == 0 || errno == EEXIST) return true;
    return false;
}

std::string map_path(const std::string& win32_path) {
    std::string slashed = with_slashes(win32_path);
    std::string mapped;
    if (map_system_dir(slashed, mapped)) return mapped;
    if (!has_drive(slashed)) return slashed;
    std::string drives = env_or("VAULTIX_DRIVES", vaultix_dir() + "/drives");
    std::string drive(1, ascii_lower(slashed[0]));
    return join_below(drives + "/" + drive, slashed.substr(2));
}

}  // namespace platform

extern "C" UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
    const UINT length = sizeof(platform::kSystemDirectory) - 1;
    if (lpBuffer == nullptr || uSize <= length) return length + 1;  // size needed, with the NUL
    memcpy(lpBuffer, platform::kSystemDirectory, length + 1);
    return length;
}
