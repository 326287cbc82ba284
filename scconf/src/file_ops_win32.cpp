/*
 * Syncs with _commit and replaces through the Win32 API, whose error codes are translated so that
 * callers see errno values on this system too.
 */
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "file_ops_system.h"

namespace scconf_detail {
namespace {

int errno_of_win32(DWORD code) {
    struct Row {
        DWORD win32;
        int posix;
    };
    static const Row rows[] = {
        {ERROR_ACCESS_DENIED, EACCES},  {ERROR_SHARING_VIOLATION, EACCES},
        {ERROR_FILE_NOT_FOUND, ENOENT}, {ERROR_PATH_NOT_FOUND, ENOENT},
        {ERROR_DISK_FULL, ENOSPC},      {ERROR_HANDLE_DISK_FULL, ENOSPC},
    };
    for (const Row& row : rows) {
        if (row.win32 == code) return row.posix;
    }
    // A code outside the table still gives a nonzero result, so a failed move is not taken for
    // success.
    return EIO;
}

}  // namespace

int sync_to_disk(FILE* file) {
    return _commit(_fileno(file)) == 0 ? 0 : (errno != 0 ? errno : EIO);
}

// rename() refuses an existing target on Windows; MoveFileEx replaces it.
int replace_file(const char* from, const char* to) {
    // MOVEFILE_WRITE_THROUGH holds the call back until the move has reached the disk.
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return errno_of_win32(GetLastError());
}

}  // namespace scconf_detail
