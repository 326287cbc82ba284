// Files and paths named the Windows way.
//
// A Win32 path is mapped onto this machine's file system: backslashes become slashes; the
// system directory (GetSystemDirectoryA, "C:\Windows\system32") maps to $VAULTIX_SYSTEM_DIR when
// that is set; any other drive root "X:\" maps to $VAULTIX_DRIVES/x (default
// $HOME/.vaultix/drives/x, the drive letter in lower case). Paths without a drive are left as
// they are (after the slash change). The mapping is textual: "." and ".." are left for the
// POSIX file system to resolve, and the rest of the path keeps its case.
//
// The file functions report failures through SetLastError with the Win32 codes of one errno
// table (a missing file ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND, no
// permission or a read-only file system ERROR_ACCESS_DENIED, a full disk ERROR_DISK_FULL).
#pragma once

#include <stdio.h>

#include "platform/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080

typedef struct _WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
} WIN32_FIND_DATAA, *PWIN32_FIND_DATAA, *LPWIN32_FIND_DATAA;

// Finds one file by exact name or by a "*"/"?" pattern in its last component, names matched
// without case like on Windows ("*.*" matches every name), in case-insensitive name order;
// INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND when nothing matches (ERROR_PATH_NOT_FOUND when
// the folder is missing). Attributes: FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_ARCHIVE, plus
// FILE_ATTRIBUTE_READONLY without the owner's write permission. FindNextFileA gives FALSE and
// ERROR_NO_MORE_FILES after the last match.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);
// Copies a whole file; the destination is replaced atomically unless bFailIfExists is set and
// it exists (then ERROR_FILE_EXISTS).
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Writes "C:\Windows\system32"; returns its length, or the size needed when uSize is too small.
UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

// fopen for a Win32 path (mapped as above). As on Windows, a mode without 'b' (or with 't') is
// text mode: each "\n" written reaches the file as "\r\n", and "\r\n" reads back as "\n".
FILE* platform_fopen(const char* path, const char* mode);

#ifdef __cplusplus
}

#include <string>
namespace platform {
// The POSIX path a Win32 path maps to.
std::string map_path(const std::string& win32_path);
}  // namespace platform
#endif
