// The host's allocator behind CARD_DATA's pfnCspAlloc/pfnCspReAlloc/pfnCspFree. It records
// every block, so a caller can prove that the minidriver releases what it keeps and that every
// block handed to the host is one the host frees. One allocator serves the whole process, as
// the callbacks carry no context.
#pragma once

#include <cstddef>

#include "cardmod.h"

namespace mdhost {

struct HostAllocator {
    static LPVOID WINAPI Alloc(SIZE_T size);
    static LPVOID WINAPI ReAlloc(LPVOID address, SIZE_T size);
    static void WINAPI Free(LPVOID address);

    // Blocks handed out and not yet freed.
    static size_t LiveBlocks();
    // Frees of addresses the allocator never handed out or had freed already.
    static size_t BadFrees();

    // Test hooks, for the tests that drive a minidriver through this host.
    // Makes Alloc fail once, after n more calls that succeed (n = 0: the next call; -1: none).
    static void FailAllocationForTest(int n);
    // Frees every live block and clears the bad frees and a pending failure, so that one test
    // starts where the last one left nothing.
    static void ResetForTest();
};

}  // namespace mdhost
