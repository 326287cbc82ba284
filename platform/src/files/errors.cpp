// errno -> Win32 error code, as a table.
#include "files/errors.h"

#include <errno.h>
#include <sys/stat.h>

namespace platform {

namespace {

struct ErrnoEntry {
    int err;
    DWORD win32;
};

// Several errno values share one Win32 code, so the table cannot be read backwards. A value
// without a row gets the caller's fallback.
constexpr ErrnoEntry kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {ELOOP, ERROR_PATH_NOT_FOUND},     {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},      {EROFS, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},     {ETXTBSY, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_ACCESS_DENIED},      {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},         {EFBIG, ERROR_DISK_FULL},
    {EEXIST, ERROR_FILE_EXISTS},       {ENAMETOOLONG, ERROR_INVALID_NAME},
    {EINVAL, ERROR_INVALID_PARAMETER}, {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EBADF, ERROR_INVALID_HANDLE},
};

bool folder_exists(const std::string& posix_path) {
    std::string::size_type slash = posix_path.find_last_of('/');
    if (slash == std::string::npos) return true;  // relative to the current folder
    // "/a/b.txt" has its last slash at 2 and gives "/a"; "/b.txt" has it at 0, where the substring
    // would be empty, so the root is named outright.
    std::string folder = slash == 0 ? std::string("/") : posix_path.substr(0, slash);
    struct stat st;
    // A plain file in the folder's place counts as no folder.
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

DWORD win32_error_from_errno(int err, DWORD fallback) {
    for (const ErrnoEntry& e : kErrnoTable) {
        if (e.err == err) return e.win32;
    }
    return fallback;
}

DWORD win32_error_for_path(int err, const std::string& posix_path, DWORD fallback) {
    // With "/a" missing, ENOENT on "/a/b.txt" is a path error; with "/a" present the table answers
    // file not found. Other errors skip the extra stat.
    if (err == ENOENT && !folder_exists(posix_path)) return ERROR_PATH_NOT_FOUND;
    return win32_error_from_errno(err, fallback);
}

}  // namespace platform
