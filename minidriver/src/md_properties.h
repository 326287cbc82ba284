// The fixed values the card reports about itself, shared by the property table and the query
// entry points.
#pragma once

#include "md_card_data.h"

// {1, 0 bytes, 0 containers available, one container per user certificate}.
void FillFreeSpace(PMD_CARD_DATA pMd, PCARD_FREE_SPACE_INFO pInfo);
// {1, certificate compression, no key generation}.
void FillCapabilities(PCARD_CAPABILITIES pCaps);
// {1, 512, 1024, 16384, 64} whatever the key spec.
void FillKeySizes(PCARD_KEY_SIZES pSizes);
// The user PIN: alphanumeric primary card PIN, normal caching; dwVersion is left as it is.
void FillUserPinInfo(PPIN_INFO pInfo);
