// The minidriver's per-card state record, reached through CARD_DATA.pvVendorSpecific.
//
// One record per card context. The card load fills it from the card's PKCS#15 structures; the
// entry points answer the host from it. It holds public card data only (no PIN, no key).
// Every block an entry points to comes from the host's pfnCspAlloc, and a block exists only
// together with a non-zero length.
#pragma once

#include "cardmod.h"

#define MD_MAX_CERTS 32
#define MD_MAX_ROOTS 8
#define MD_MAX_PRKEYS 32
#define MD_MAX_PINS 8

#define MD_CARDID_SIZE 16
#define MD_CARDCF_SIZE 6
#define MD_CARDAPPS_SIZE 8

// The identifier of the user PIN in aPins.
#define MD_USER_PIN_ID 1

// One user certificate, that is one key container.
typedef struct _MD_CERT {
    PBYTE pbId;  // PKCS#15 iD as stored in the CDF
    DWORD cbId;
    PBYTE pbPath;  // certificate file path as stored in the CDF
    DWORD cbPath;
    PBYTE pbCert;  // DER certificate read from the card
    LONG cbCert;   // bytes 2 and 3 of the file, big-endian, plus 4
    DWORD dwSigKeyBits;
    DWORD dwKxKeyBits;
} MD_CERT;

// One CA certificate, read from the card on the first request for the root store.
typedef struct _MD_ROOT_CERT {
    PBYTE pbPath;
    DWORD cbPath;
    PBYTE pbCert;  // null until read
    DWORD cbCert;  // 0 until read
} MD_ROOT_CERT;

// One private key.
typedef struct _MD_PRKEY {
    PBYTE pbId;
    DWORD cbId;
    DWORD dwUsage;  // PKCS#15 KeyUsageFlags, bit n held as 1 << n
    BYTE bKeyRef;
    PBYTE pbPath;
    DWORD cbPath;
    DWORD dwModulusBits;
} MD_PRKEY;

// One authentication object; only the first entry is ever filled, with the user PIN.
typedef struct _MD_PIN {
    DWORD dwPinId;
    DWORD dwPinFlags;  // PKCS#15 PinFlags, bit n held as 1 << n
    DWORD dwPinMaxLength;
    BYTE bPinRef;
    BYTE bPadChar;
    PBYTE pbPath;  // directory of the PIN; absent for a global PIN
    DWORD cbPath;
} MD_PIN;

// PinFlags bit 5: the PIN is padded to maxLength with padChar.
#define MD_PIN_FLAG_NEEDS_PADDING 0x20

typedef struct _MD_CARD_DATA {
    BYTE bInitialized;
    SCARDCONTEXT hSCardCtx;
    SCARDHANDLE hScard;
    BYTE abCardId[MD_CARDID_SIZE];
    BYTE abCardCf[MD_CARDCF_SIZE];
    BYTE abCardApps[MD_CARDAPPS_SIZE];
    MD_CERT aCerts[MD_MAX_CERTS];
    INT iCertCount;
    MD_ROOT_CERT aRoots[MD_MAX_ROOTS];
    INT iRootCount;
    MD_PRKEY aPrKeys[MD_MAX_PRKEYS];
    INT iPrKeyCount;
    MD_PIN aPins[MD_MAX_PINS];
    INT iPinCount;
    BYTE bNoUserPin;  // the AODF lists only unblocking or SO PINs: no PIN is ever sent
} MD_CARD_DATA, *PMD_CARD_DATA;

// The state record of a card context (null before CardAcquireContext attaches it).
inline PMD_CARD_DATA MdCardData(PCARD_DATA pCardData) {
    return (PMD_CARD_DATA)pCardData->pvVendorSpecific;
}

// Sets *piIndex to the index of the first of the iPinCount entries of aPins whose dwPinId is
// dwPinId, or to -1 when there is none. Always returns 0.
DWORD GetPinIndex(PCARD_DATA pCardData, DWORD dwPinId, int* piIndex);
