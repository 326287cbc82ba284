// Card context lifecycle: CardAcquireContext, CardDeleteContext and the record's reload and
// release steps.
#include <string.h>

#include "card_types.h"
#include "md_card_data.h"
#include "md_context.h"
#include "md_log.h"
#include "md_memory.h"

namespace {

// The two CardOS cards served, recognised by their exact ATR (card_types.h).
struct KnownAtr {
    // Shorter ATRs leave the tail zero, so only the first cb bytes may be compared.
    BYTE ab[32];
    DWORD cb;
};

// Only ever evaluated at compile time: a digit outside 0-9, A-F stops the build.
constexpr BYTE HexDigit(char c) {
    if (c >= '0' && c <= '9') return (BYTE)(c - '0');
    if (c >= 'A' && c <= 'F') return (BYTE)(c - 'A' + 10);
    throw "card_types.h: ATR digits are 0-9 and A-F";
}

// N includes the terminating zero, so N - 1 is the number of digits. For "3BF2", N is 5, cb
// becomes 2 and the bytes are 3B and F2.
template <size_t N>
constexpr KnownAtr AtrFromHex(const char (&hex)[N]) {
    static_assert((N - 1) % 2 == 0 && (N - 1) / 2 <= 32, "an ATR of at most 32 bytes");
    KnownAtr atr{};
    atr.cb = (DWORD)((N - 1) / 2);
    for (size_t i = 0; i < atr.cb; ++i)
        atr.ab[i] = (BYTE)(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
    return atr;
}

// Picks the hex column of each card type row; the trailing comma turns the expanded rows into the
// initializer list of the array.
#define VX_KNOWN_ATR(name, hex) AtrFromHex(hex),
constexpr KnownAtr kKnownAtrs[] = {VX_CARD_TYPES(VX_KNOWN_ATR)};
#undef VX_KNOWN_ATR

enum class AtrMatch { Known, UnknownLength, UnknownCard };

// The length is compared before memcmp, which keeps the comparison inside both buffers. An ATR of
// a known length with other bytes counts as a near miss and gives UnknownCard; one whose length
// fits no entry gives UnknownLength. The caller turns these into different error codes. pbAtr must
// not be null.
AtrMatch MatchAtr(const BYTE* pbAtr, DWORD cbAtr) {
    int iNearMisses = 0;
    for (const KnownAtr& atr : kKnownAtrs) {
        if (atr.cb != cbAtr) continue;
        if (memcmp(atr.ab, pbAtr, cbAtr) == 0) return AtrMatch::Known;
        ++iNearMisses;
    }
    return iNearMisses == 0 ? AtrMatch::UnknownLength : AtrMatch::UnknownCard;
}

void FillVersion4(PCARD_DATA p) {
    p->pfnCardDeleteContext = CardDeleteContext;
    p->pfnCardQueryCapabilities = CardQueryCapabilities;
    p->pfnCardDeleteContainer = CardDeleteContainer;
    p->pfnCardCreateContainer = CardCreateContainer;
    p->pfnCardGetContainerInfo = CardGetContainerInfo;
    p->pfnCardAuthenticatePin = CardAuthenticatePin;
    p->pfnCardGetChallenge = CardGetChallenge;
    p->pfnCardAuthenticateChallenge = CardAuthenticateChallenge;
    p->pfnCardUnblockPin = CardUnblockPin;
    p->pfnCardChangeAuthenticator = CardChangeAuthenticator;
    // The host deauthenticates by its own means.
    p->pfnCardDeauthenticate = nullptr;
    p->pfnCardCreateDirectory = CardCreateDirectory;
    p->pfnCardDeleteDirectory = CardDeleteDirectory;
    p->pfnCardCreateFile = CardCreateFile;
    p->pfnCardReadFile = CardReadFile;
    p->pfnCardWriteFile = CardWriteFile;
    p->pfnCardDeleteFile = CardDeleteFile;
    p->pfnCardEnumFiles = CardEnumFiles;
    p->pfnCardGetFileInfo = CardGetFileInfo;
    p->pfnCardQueryFreeSpace = CardQueryFreeSpace;
    p->pfnCardQueryKeySizes = CardQueryKeySizes;
    p->pfnCardSignData = CardSignData;
    p->pfnCardRSADecrypt = CardRSADecrypt;
    p->pfnCardConstructDHAgreement = CardConstructDHAgreement;
}

void FillVersion5(PCARD_DATA p) {
    p->pfnCardDeriveKey = CardDeriveKey;
    p->pfnCardDestroyDHAgreement = CardDestroyDHAgreement;
    p->pfnCspGetDHAgreement = CspGetDHAgreement;
}

void FillVersion6(PCARD_DATA p) {
    p->pfnCardGetChallengeEx = CardGetChallengeEx;
    p->pfnCardAuthenticateEx = CardAuthenticateEx;
    p->pfnCardChangeAuthenticatorEx = CardChangeAuthenticatorEx;
    p->pfnCardDeauthenticateEx = CardDeauthenticateEx;
    p->pfnCardGetContainerProperty = CardGetContainerProperty;
    p->pfnCardSetContainerProperty = CardSetContainerProperty;
    p->pfnCardGetProperty = CardGetProperty;
    p->pfnCardSetProperty = CardSetProperty;
}

// The function table by requested version; fields beyond version 6 are left to the host.
const struct {
    // Levels add up: a version 5 host gets the first two fills, a version 6 host all three.
    // Entries above the requested version stay as the host set them.
    DWORD dwMinVersion;
    void (*fill)(PCARD_DATA);
} kFunctionTable[] = {
    {CARD_DATA_VERSION_FOUR, FillVersion4},
    {CARD_DATA_VERSION_FIVE, FillVersion5},
    {CARD_DATA_VERSION_SIX, FillVersion6},
};

DWORD Refuse(const char* tag, DWORD dwCode, const char* pszMessage) {
    LogMessage(MD_LOG_ERROR, tag, "%s", pszMessage);
    LogExit(tag, dwCode);
    return dwCode;
}

// Releases the record attached to the context (its blocks, then itself).
void ReleaseRecord(PCARD_DATA pCardData) {
    // The blocks go first, because their only pointers lie in the record. Clearing
    // pvVendorSpecific last lets a later CardDeleteContext see that nothing is left to free.
    DeleteCardContext(pCardData);
    pCardData->pfnCspFree(pCardData->pvVendorSpecific);
    pCardData->pvVendorSpecific = nullptr;
}

// Declared without a general body, so EmptyTable does not build for a new entry type until that
// type has a specialization naming its blocks.
template <typename Entry>
void ReleaseEntryBlocks(PCARD_DATA pCardData, Entry* pEntry);

template <>
void ReleaseEntryBlocks(PCARD_DATA pCardData, MD_PIN* p) {
    HostRelease(pCardData, &p->pbPath, p->cbPath);
}

template <>
void ReleaseEntryBlocks(PCARD_DATA pCardData, MD_CERT* p) {
    HostRelease(pCardData, &p->pbId, p->cbId);
    HostRelease(pCardData, &p->pbPath, p->cbPath);
    // cbCert is signed; a negative value converted directly would become a huge DWORD (-1 gives
    // 0xFFFFFFFF), so anything not above 0 is passed as 0.
    HostRelease(pCardData, &p->pbCert, p->cbCert > 0 ? (DWORD)p->cbCert : 0);
}

template <>
void ReleaseEntryBlocks(PCARD_DATA pCardData, MD_ROOT_CERT* p) {
    HostRelease(pCardData, &p->pbPath, p->cbPath);
    HostRelease(pCardData, &p->pbCert, p->cbCert);
}

template <>
void ReleaseEntryBlocks(PCARD_DATA pCardData, MD_PRKEY* p) {
    HostRelease(pCardData, &p->pbId, p->cbId);
    HostRelease(pCardData, &p->pbPath, p->cbPath);
}

// Every entry of a table, whatever the count: a failed load may have filled entries beyond it.
template <typename Entry, size_t N>
void EmptyTable(PCARD_DATA pCardData, Entry (&table)[N], INT* piCount) {
    for (Entry& entry : table) {
        // Must come before the memset, which erases the pointers. The zeroed entry then holds null
        // blocks with length 0, so emptying the table again finds no old pointer.
        ReleaseEntryBlocks(pCardData, &entry);
        memset(&entry, 0, sizeof entry);
    }
    *piCount = 0;
}

}  // namespace

// Empties the four tables but keeps the record itself attached, with its handles and the card
// identifier, so that AddCardContext can load into it again. ReleaseRecord uses it as the first
// half of a full release. A context without a record is accepted.
DWORD DeleteCardContext(PCARD_DATA pCardData) {
    const char* tag = "DeleteCardContext";
    LogEnter(tag);
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    if (pMd != nullptr) {
        EmptyTable(pCardData, pMd->aPins, &pMd->iPinCount);
        EmptyTable(pCardData, pMd->aCerts, &pMd->iCertCount);
        EmptyTable(pCardData, pMd->aRoots, &pMd->iRootCount);
        EmptyTable(pCardData, pMd->aPrKeys, &pMd->iPrKeyCount);
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    return 0;
}

// The record remembers the handles it was set up with. When the host now presents another context
// or card handle, the cached certificates, keys and PIN entries may belong to an earlier
// connection and are loaded anew.
DWORD CheckCardContext(PCARD_DATA pCardData) {
    const char* tag = "CheckCardContext";
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    if (pMd == nullptr) {
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return 0;
    }
    LogMessage(MD_LOG_TRACE, tag, "PMD_CARD_DATA -> %08X %08X", (unsigned)pMd->hSCardCtx,
               (unsigned)pMd->hScard);
    LogMessage(MD_LOG_TRACE, tag, "PCARD_DATA    -> %08X %08X", (unsigned)pCardData->hSCardCtx,
               (unsigned)pCardData->hScard);
    if (pMd->hSCardCtx != pCardData->hSCardCtx || pMd->hScard != pCardData->hScard) {
        // Emptied before the reload, since filling the tables over old entries would drop the only
        // pointers to their blocks. Both results are logged, not returned.
        DWORD dwDelete = DeleteCardContext(pCardData);
        LogMessage(MD_LOG_TRACE, tag, "DeleteCardContext: [%d]", (int)dwDelete);
        DWORD dwAdd = AddCardContext(pCardData);
        LogMessage(MD_LOG_TRACE, tag, "AddCardContext: [%d]", (int)dwAdd);
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    return 0;
}

// Works in a fixed order: check the host's fields, fill the function table, create the record,
// load the card into it. Up to the end of the checks the only host field changed is dwVersion.
DWORD WINAPI CardAcquireContext(PCARD_DATA pCardData, DWORD dwFlags) {
    const char* tag = "CardAcquireContext()";
    LogEnter(tag);
    if (pCardData == nullptr)
        return Refuse(tag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pCardData]");
    if (dwFlags != 0) return Refuse(tag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [dwFlags]");
    if (pCardData->dwVersion < CARD_DATA_VERSION_FOUR) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pCardData->dwVersion][%d]",
                   (int)pCardData->dwVersion);
        LogExit(tag, ERROR_REVISION_MISMATCH);
        return ERROR_REVISION_MISMATCH;
    }
    // Written back to the host's structure, which shows the host the version in effect: a request
    // for 7 becomes 6 and still receives all three levels of functions.
    if (pCardData->dwVersion > CARD_DATA_VERSION_SIX) pCardData->dwVersion = CARD_DATA_VERSION_SIX;

    if (pCardData->pbAtr == nullptr)
        return Refuse(tag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pCardData->pbAtr]");
    // Needs the null check above, as the bytes are compared directly.
    switch (MatchAtr(pCardData->pbAtr, pCardData->cbAtr)) {
        case AtrMatch::Known:
            break;
        case AtrMatch::UnknownLength:
            return Refuse(tag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pCardData->cbAtr]");
        case AtrMatch::UnknownCard:
            return Refuse(tag, SCARD_E_UNKNOWN_CARD, "Unknown card");
    }
    if (pCardData->pwszCardName == nullptr)
        return Refuse(tag, SCARD_E_INVALID_PARAMETER,
                      "Invalid parameter [pCardData->pwszCardName]");
    // The record is allocated and freed through these callbacks, so they are checked before the
    // first allocation.
    if (pCardData->pfnCspAlloc == nullptr || pCardData->pfnCspReAlloc == nullptr ||
        pCardData->pfnCspFree == nullptr)
        return Refuse(tag, SCARD_E_INVALID_PARAMETER,
                      "Invalid parameter [pCardData->pfnCspAlloc], [pCardData->pfnCspReAlloc] or "
                      "[pCardData->pfnCspFree]");
    // A missing resource manager context is only logged, whereas a missing card handle, tested
    // next, ends the call.
    if (pCardData->hSCardCtx == 0)
        LogMessage(MD_LOG_ERROR, tag, "[pCardData->hSCardCtx = 0] not Fatal...");
    if (pCardData->hScard == 0)
        return Refuse(tag, SCARD_E_INVALID_HANDLE, "Invalid parameter [pCardData->hScard]");
    LogMessage(MD_LOG_TRACE, tag, "Context, handle:[0x%02X][0x%02X]",
               (unsigned)pCardData->hSCardCtx, (unsigned)pCardData->hScard);

    // Filled before the allocation and the card load; the pointers stay in the host's structure if
    // either of those fails.
    for (const auto& level : kFunctionTable) {
        if (pCardData->dwVersion >= level.dwMinVersion) level.fill(pCardData);
    }

    PMD_CARD_DATA pMd = (PMD_CARD_DATA)pCardData->pfnCspAlloc(sizeof(MD_CARD_DATA));
    if (pMd == nullptr) return Refuse(tag, SCARD_E_NO_MEMORY, "Can't allocate card data...");
    // Gives null pointers, zero lengths and zero counts throughout. The release after a failed
    // load walks every table entry, filled or not, and depends on this.
    memset(pMd, 0, sizeof *pMd);
    pMd->bInitialized = 1;
    // These copies are what CheckCardContext later compares with the host's current handles.
    pMd->hSCardCtx = pCardData->hSCardCtx;
    pMd->hScard = pCardData->hScard;
    // Attached before the load, because AddCardContext is given only pCardData and the record is
    // reached through this field.
    pCardData->pvVendorSpecific = pMd;

    // Whatever the load reports, the host sees SCARD_E_UNEXPECTED. ReleaseRecord also frees the
    // blocks of a load that stopped halfway.
    if (AddCardContext(pCardData) != 0) {
        LogMessage(MD_LOG_ERROR, tag, "Error creating context...");
        // A card that cannot be loaded leaves no record behind.
        ReleaseRecord(pCardData);
        LogExit(tag, SCARD_E_UNEXPECTED);
        return SCARD_E_UNEXPECTED;
    }
    LogExit(tag, 0);
    return 0;
}

// Can be called repeatedly: the first call frees the record and clears the pointer, the next finds
// null and returns 0. The function table is left as it is.
DWORD WINAPI CardDeleteContext(PCARD_DATA pCardData) {
    const char* tag = "CardDeleteContext()";
    LogEnter(tag);
    if (pCardData == nullptr)
        return Refuse(tag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pCardData]");
    LogMessage(MD_LOG_TRACE, tag, "Context:[0x%08X][0x%08X]", (unsigned)pCardData->hSCardCtx,
               (unsigned)pCardData->hScard);
    // A context without a record (never acquired, or already released) has nothing to release.
    if (pCardData->pvVendorSpecific != nullptr) ReleaseRecord(pCardData);
    LogExit(tag, 0);
    return 0;
}
