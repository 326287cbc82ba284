// Card context internals shared by the entry points.
#pragma once

#include "cardmod.h"

// Empties the record and reads the card again when the host's handles differ from the copies
// in the record. Always returns 0.
DWORD CheckCardContext(PCARD_DATA pCardData);

// Releases every block of every table entry (whatever the counts) and zeroes the entries and
// counts. Always returns 0.
DWORD DeleteCardContext(PCARD_DATA pCardData);

// The card load: reads the chip serial and the PKCS#15 structures into the record attached to
// pvVendorSpecific. 0 or a non-zero code.
DWORD AddCardContext(PCARD_DATA pCardData);
