// Helpers of the virtual card file system, shared with the tests.
#pragma once

#include "md_card_data.h"

// The container map always holds this many records.
#define MD_CMAPFILE_RECORDS 32

// The container index of a "ksc"/"kxc" key file name read as hexadecimal ("ksc%x", then
// "kxc%x"); -1 when neither pattern yields a number.
int KeyFileIndex(LPCSTR pszFileName);

// Container map record iIndex (below iCertCount): name "CT_<card UID>_<index>", flags 3 for
// container 0 and 1 for the others, the container's key sizes.
void FillContainerMapRecord(PMD_CARD_DATA pMd, int iIndex, PCONTAINER_MAP_RECORD pRecord);
