// Small memory helpers of the minidriver: host-allocator copies and buffers wiped with
// SecureZeroMemory (the SDK's on Windows, the platform layer's elsewhere).
#pragma once

#include <stddef.h>

#include "cardmod.h"

// A pfnCspAlloc copy of cb bytes; null for zero bytes (nothing is allocated for them) and when
// the allocation fails.
PBYTE HostCopy(PCARD_DATA pCardData, const BYTE* pb, DWORD cb);

// Releases a block of the host allocator when its recorded length is non-zero, then clears
// the pointer.
void HostRelease(PCARD_DATA pCardData, PBYTE* ppb, DWORD cb);

// A fixed stack buffer that is wiped when it goes out of scope; for APDUs that may carry a PIN
// and responses that may carry plaintext.
template <size_t N>
struct WipedBuffer {
    BYTE ab[N];
    WipedBuffer() { SecureZeroMemory(ab, N); }
    ~WipedBuffer() { SecureZeroMemory(ab, N); }
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    static constexpr DWORD Size() { return (DWORD)N; }
};
