/*
 * Searches the card record's PIN table by identifier, bounded by both the stored count and the
 * table size.
 */
#include "md_card_data.h"

DWORD GetPinIndex(PCARD_DATA pCardData, DWORD dwPinId, int* piIndex) {
    *piIndex = -1;
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    for (int i = 0; i < pMd->iPinCount && i < MD_MAX_PINS; ++i) {
        if (pMd->aPins[i].dwPinId == dwPinId) {
            *piIndex = i;
            break;
        }
    }
    return 0;
}
