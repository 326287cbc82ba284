// A tiny minidriver host: the CARD_DATA record and a counting allocator whose blocks the tests
// can account for (every block the minidriver keeps must be back when the context is deleted).
#pragma once

#include <cstdint>
#include <vector>

#include "cardmod.h"

namespace romini_test {

using Bytes = std::vector<uint8_t>;

// The two accepted ATRs.
extern const Bytes kAtr13;
extern const Bytes kAtr12;

// Process-wide counting allocator behind pfnCspAlloc/pfnCspReAlloc/pfnCspFree.
struct HostAllocator {
    static LPVOID WINAPI Alloc(SIZE_T size);
    static LPVOID WINAPI ReAlloc(LPVOID address, SIZE_T size);
    static void WINAPI Free(LPVOID address);

    // Blocks allocated and not yet freed.
    static size_t LiveBlocks();
    // Frees of blocks the allocator never handed out (or handed out and freed already).
    static size_t BadFrees();
    // Makes the allocation after the next n succeed-ones fail (n = 0: the very next one).
    static void FailAllocation(int n);
    static void Reset();
};

// A CARD_DATA as the host fills it before CardAcquireContext.
class Host {
  public:
    Host(SCARDCONTEXT hContext, SCARDHANDLE hCard, const Bytes& atr = kAtr12, DWORD dwVersion = 7);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    CARD_DATA& Data() { return m_data; }
    PCARD_DATA operator->() { return &m_data; }
    DWORD Acquire(DWORD dwFlags = 0) { return CardAcquireContext(&m_data, dwFlags); }
    // CardDeleteContext once, if the context is live.
    DWORD Delete();

  private:
    Bytes m_atr;
    std::vector<WCHAR> m_name;
    CARD_DATA m_data;
};

}  // namespace romini_test
