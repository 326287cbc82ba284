// A minidriver for testing `mdhost conformance` itself: it hands every call to ROMINI, except
// that CardQueryFreeSpace fills its answer as ROMINI does and then reports a failure. A
// conformance run that looked only at the filled structure would pass it; it must fail.
#include <dlfcn.h>

#include "cardmod.h"

namespace {

PFN_CARD_QUERY_FREE_SPACE g_realQueryFreeSpace = nullptr;

DWORD WINAPI FailingQueryFreeSpace(PCARD_DATA pCardData, DWORD dwFlags,
                                   PCARD_FREE_SPACE_INFO pInfo) {
    g_realQueryFreeSpace(pCardData, dwFlags, pInfo);
    return (DWORD)SCARD_E_UNEXPECTED;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) DWORD WINAPI
CardAcquireContext(PCARD_DATA pCardData, DWORD dwFlags) {
    void* romini = dlopen(MDHOST_PROBE_TARGET, RTLD_NOW);
    if (romini == nullptr) return (DWORD)SCARD_E_UNEXPECTED;
    auto acquire = (PFN_CARD_ACQUIRE_CONTEXT)dlsym(romini, "CardAcquireContext");
    if (acquire == nullptr) return (DWORD)SCARD_E_UNEXPECTED;
    DWORD dwResult = acquire(pCardData, dwFlags);
    if (dwResult == 0) {
        g_realQueryFreeSpace = pCardData->pfnCardQueryFreeSpace;
        pCardData->pfnCardQueryFreeSpace = FailingQueryFreeSpace;
    }
    return dwResult;
}
