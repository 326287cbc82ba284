// Kernel services the kit uses: identifiers, module name, code pages, memory wiping, last error,
// windows.
#pragma once

#include "platform/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x00000008
#define WC_ERR_INVALID_CHARS 0x00000080

DWORD WINAPI GetCurrentProcessId(void);
DWORD WINAPI GetCurrentThreadId(void);

// Full path of the running executable (module null) or of a loaded library; truncated like
// Windows when the buffer is too small (then ERROR_INSUFFICIENT_BUFFER and nSize returned).
DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE hLibModule);

// UTF-8 (CP_UTF8 and, on this platform, CP_ACP) to and from UTF-16, with the Windows contract:
// cchSrc -1 means the source is terminated and the terminator is converted too; a zero
// destination size asks for the size; a short buffer gives 0 and ERROR_INSUFFICIENT_BUFFER.
int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar);
int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar);

// Fills cnt bytes at ptr with zeros and returns ptr. Unlike memset the stores are never dropped
// by the compiler, so a secret is gone before its memory is released.
PVOID WINAPI SecureZeroMemory(PVOID ptr, SIZE_T cnt);

DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD dwErrCode);

// True only for a handle a host registered with platform_register_window.
BOOL WINAPI IsWindow(HWND hWnd);

// Host side of IsWindow: a program that owns windows (a test host, the tool) registers them.
void platform_register_window(HWND hWnd);
void platform_unregister_window(HWND hWnd);

#ifdef __cplusplus
}
#endif
