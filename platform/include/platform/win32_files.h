// Files and paths named the Windows way.
//
// A Win32 path is mapped onto this machine's file system: backslashes become slashes; the
// system directory (GetSystemDirectoryA, "C:\Windows\system32") maps to $VAULTIX_SYSTEM_DIR when
// that is set; any other drive root "X:\" maps to $VAULTIX_DRIVES/x (default
// $HOME/.vaultix/drives/x, the drive letter in lower case). Paths without a drive are left as
// they are (after the slash change).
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

// Finds one file by exact name or by a "*"/"?" pattern in its last component;
// INVALID_HANDLE_VALUE and ERROR_FILE_NOT_FOUND when nothing matches.
HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData);
BOOL WINAPI FindClose(HANDLE hFindFile);
// Copies a whole file; the destination is replaced atomically unless bFailIfExists is set and
// it exists (then ERROR_FILE_EXISTS).
BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
// Writes "C:\Windows\system32"; returns its length, or the size needed when uSize is too small.
UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize);

// fopen for a Win32 path (mapped as above).
FILE* platform_fopen(const char* path, const char* mode);

#ifdef __cplusplus
}

#include <string>
namespace platform {
// The POSIX path a Win32 path maps to.
std::string map_path(const std::string& win32_path);
}  // namespace platform
#endif
