// The registry, kept in one file in the Windows .reg text format.
//
// The file is $VAULTIX_REGISTRY (default $HOME/.vaultix/registry.reg); both hives live in it.
// Every change rewrites the file atomically (temporary file, then rename) under an exclusive
// lock on a side lock file, re-reading it first, so two processes writing at once lose nothing
// and a killed writer leaves the previous file whole. The file is created with mode 0600, and
// its folder, when missing, with mode 0700. A damaged file is reported as
// ERROR_REGISTRY_CORRUPT by every call that reads it and is never overwritten.
//
// Key and value names compare without regard to the case of ASCII letters and keep the case
// they were first written with; subkeys enumerate in that case-insensitive alphabetical order.
// The rights asked for when a key is opened (samDesired; RegOpenKeyA and RegCreateKeyA ask for
// KEY_ALL_ACCESS) are checked like on Windows: for example a KEY_READ handle cannot set values
// (ERROR_ACCESS_DENIED). A handle whose key was deleted meanwhile gives ERROR_KEY_DELETED. The
// registry functions return their error; they do not set the last error.
#pragma once

#include "platform/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

typedef DWORD REGSAM;
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11

#define REG_OPTION_NON_VOLATILE 0x00000000
#define REG_CREATED_NEW_KEY 0x00000001
#define REG_OPENED_EXISTING_KEY 0x00000002

// lpSubKey may end with "\"; null or "" opens hKey's own key again (a predefined root is
// returned as itself). A missing key gives ERROR_FILE_NOT_FOUND and a null *phkResult.
LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                          PHKEY phkResult);
// Creates the key and any missing keys above it, or opens it when present; lpdwDisposition
// tells which. Class, options and security attributes are ignored: every key is saved.
LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                            DWORD dwOptions, REGSAM samDesired,
                            const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                            LPDWORD lpdwDisposition);
LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                           const BYTE* lpData, DWORD cbData);
// Windows contract: null lpData asks for the size; a short buffer gives ERROR_MORE_DATA with
// the needed size in *lpcbData; a missing value gives ERROR_FILE_NOT_FOUND. String data
// (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) always comes with its terminator, which the size counts,
// even when it was stored without one.
LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData);
// The dwIndex-th subkey: ERROR_NO_MORE_ITEMS past the last, ERROR_MORE_DATA when *lpcchName
// cannot hold the name and its terminator; on success *lpcchName is the name's length without
// the terminator. Keys have no class; the write time is that of the registry's last save.
LONG WINAPI RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                          LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                          PFILETIME lpftLastWriteTime);
LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise, as on Windows).
LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG WINAPI RegCloseKey(HKEY hKey);

#ifdef __cplusplus
}
#endif
