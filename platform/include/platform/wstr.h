// UTF-16 text on both builds: WCHAR is wchar_t on Windows and char16_t elsewhere, so literals
// and comparisons go through these helpers, never wcscmp/wcslen.
#pragma once

#include <stddef.h>

#ifdef _WIN32
#define VX_W(s) L##s
#else
#define VX_W(s) u##s
#endif

// Length in code units, without the terminator.
inline size_t vx_wcslen(const WCHAR* s) {
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

// Code-unit comparison: negative, zero or positive like strcmp.
inline int vx_wcscmp(const WCHAR* a, const WCHAR* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return (int)(unsigned)*a - (int)(unsigned)*b;
}
