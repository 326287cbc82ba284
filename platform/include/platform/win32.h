// The Win32, WinSCard and CryptoAPI names the kit is written against.
//
// On Windows this is the real SDK. Elsewhere it declares the subset the kit uses, with Windows
// sizes (DWORD and LONG are 32 bits, WCHAR is 16-bit UTF-16, handles are pointer-sized), and the
// platform library implements it: WinSCard over pcsclite plus in-process virtual readers, the
// registry in a .reg text file, Win32 paths mapped onto folders, CryptoAPI over OpenSSL.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <winscard.h>
#include <wincrypt.h>
#include <stdio.h>

// Opens a file named by a Win32 path; on Windows that is plain fopen.
inline FILE* platform_fopen(const char* path, const char* mode) {
    return fopen(path, mode);
}
#else
#include "platform/win32_types.h"
#include "platform/win32_kernel.h"
#include "platform/win32_files.h"
#include "platform/win32_registry.h"
#include "platform/win32_scard.h"
#include "platform/win32_crypt.h"
#endif

#include "platform/wstr.h"
