// The default file operations: stdio on native paths, plus the two steps stdio lacks (flushing
// to disk, replacing a file in one step), which each system names differently.
#include "scconf/scconf_file_ops.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// Callers work through a table of five functions, and ops_in_use points to the table in force, the
// stdio one until another is set. Write, commit and replace return 0 or an errno value on both
// systems. A failed call may leave errno at 0, so the fallback keeps a failure from being returned
// as success.
int error_or(int fallback) {
    return errno != 0 ? errno : fallback;
}

FILE* stdio_open(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

int stdio_write(FILE* file, const void* data, size_t size) {
    // Cleared first because a short write need not set errno, and an old value would be reported
    // as its cause.
    errno = 0;
    if (size == 0 || std::fwrite(data, 1, size, file) == size) return 0;
    return error_or(EIO);
}

#ifdef _WIN32
// rename() refuses an existing target on Windows; MoveFileEx replaces it.
int errno_of_win32(DWORD code) {
    // MoveFileExA reports through GetLastError, not errno, so its codes are translated here; those
    // not listed become EIO.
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
    return EIO;
}

int sync_to_disk(FILE* file) {
    return _commit(_fileno(file)) == 0 ? 0 : error_or(EIO);
}

int stdio_replace(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
    return errno_of_win32(GetLastError());
}
#else
int sync_to_disk(FILE* file) {
    return fsync(fileno(file)) == 0 ? 0 : error_or(EIO);
}

int stdio_replace(const char* from, const char* to) {
    return std::rename(from, to) == 0 ? 0 : error_or(EIO);
}
#endif

int stdio_commit(FILE* file) {
    errno = 0;
    // The flush comes first: syncing covers only what has left the stdio buffer.
    if (std::fflush(file) != 0) return error_or(EIO);
    return sync_to_disk(file);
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

// Keeps the pointer, not a copy, so the table must live as long as it is in use. Null restores the
// stdio table, and the returned pointer lets a caller put the previous one back.
extern "C" const scconf_file_ops* scconf_set_file_ops(const scconf_file_ops* ops) {
    const scconf_file_ops* previous = ops_in_use;
    ops_in_use = ops != nullptr ? ops : &stdio_ops;
    return previous;
}

extern "C" const scconf_file_ops* scconf_file_ops_in_use(void) {
    return ops_in_use;
}
