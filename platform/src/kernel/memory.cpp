// SecureZeroMemory: memory wiped through a volatile pointer, so no store is optimised away even
// when the memory is released right after.
#include "platform/win32.h"

extern "C" PVOID WINAPI SecureZeroMemory(PVOID ptr, SIZE_T cnt) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(ptr);
    for (SIZE_T i = 0; i < cnt; ++i)
        p[i] = 0;
    return ptr;
}
