// Shared steps of the exported entry points.
#pragma once

#include "cardmod.h"

// A refused feature: the entry line, then "Exit API: [0x80100022]"; no argument is looked at.
DWORD RefuseFeature(const char* pszTag);

// The same with the bare "Exit API..." exit line (the refused authentication entry points).
DWORD RefuseFeatureQuietly(const char* pszTag);

// Writes the error line and the exit line and returns the code.
DWORD RefuseCall(const char* pszTag, DWORD dwCode, const char* pszMessage);
