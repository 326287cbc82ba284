// Shared steps of the exported entry points.
#pragma once

#include "cardmod.h"

// A refused feature: the entry line, then "Exit API: [0x80100022]"; no argument is looked at.
DWORD RefuseFeature(const char* pszTag);

// The same with the bare "Exit API..." exit line (the refused authentication entry points).
DWORD RefuseFeatureQuietly(const char* pszTag);

// Writes the error line and the exit line and returns the code.
DWORD RefuseCall(const char* pszTag, DWORD dwCode, const char* pszMessage);

// The first checks of an entry point that works on the card context: the entry line, then a
// null pCardData (SCARD_E_INVALID_PARAMETER) and a context without a state record
// (SCARD_E_INVALID_HANDLE: never acquired, its card load failed, or already deleted), each
// refused with its error line and the exit line; then CheckCardContext. 0 when the call may go on.
DWORD EnterCardCall(const char* pszTag, PCARD_DATA pCardData);
