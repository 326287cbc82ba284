/*
 * Copies data into blocks from the host's allocation callback and returns such blocks through its
 * free callback, clearing the caller's pointer.
 */
#include "md_memory.h"

#include <string.h>

PBYTE HostCopy(PCARD_DATA pCardData, const BYTE* pb, DWORD cb) {
    if (cb == 0 || pb == nullptr) return nullptr;
    PBYTE pbCopy = (PBYTE)pCardData->pfnCspAlloc(cb);
    if (pbCopy != nullptr) memcpy(pbCopy, pb, cb);
    return pbCopy;
}

void HostRelease(PCARD_DATA pCardData, PBYTE* ppb, DWORD cb) {
    if (cb != 0 && *ppb != nullptr) pCardData->pfnCspFree(*ppb);
    *ppb = nullptr;
}
