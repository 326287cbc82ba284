// Properties, capabilities and containers: the card presented as read-only, without key
// generation or caching, with one plain-text user PIN and one container per user certificate.
// Container creation and deletion and the Diffie-Hellman functions are refused.
#include <string.h>

#include "key_usage.h"
#include "md_card_data.h"
#include "md_entry.h"
#include "md_log.h"
#include "md_properties.h"

namespace {

const char kGetTag[] = "CardGetProperty()";
const char kSetTag[] = "CardSetProperty()";

// Lets a handler log the exit line and return the same status in one expression, so the two can't
// differ.
DWORD Finish(const char* pszTag, DWORD dwStatus) {
    LogExit(pszTag, dwStatus);
    return dwStatus;
}

DWORD Invalid(const char* pszTag, const char* pszMessage) {
    return RefuseCall(pszTag, SCARD_E_INVALID_PARAMETER, pszMessage);
}

// Copies a fixed-size value into the host's buffer after the flag and size checks of the
// value-returning get handlers.
struct GetRequest {
    // The get handlers write through pbData and pdwDataLen without testing them; CardGetProperty
    // has refused null for both before it builds a request.
    PCARD_DATA pCardData;
    PBYTE pbData;
    DWORD cbData;
    PDWORD pdwDataLen;
    DWORD dwFlags;
};

// The common last step of the value-returning handlers. The size is tested before anything is
// written, and the length is stored only on success, so a call refused here leaves both the host's
// buffer and its length untouched. A buffer larger than cb is accepted and filled only up to cb.
DWORD PutValue(const char* pszTag, const GetRequest& r, const void* pv, DWORD cb,
               DWORD dwShortCode = ERROR_INSUFFICIENT_BUFFER) {
    if (r.cbData < cb) {
        LogMessage(MD_LOG_ERROR, pszTag, "Insufficient buffer");
        return dwShortCode;
    }
    memcpy(r.pbData, pv, cb);
    *r.pdwDataLen = cb;
    return 0;
}

// True means refuse. It only logs the reason; the caller still has to return
// SCARD_E_INVALID_PARAMETER itself.
bool FlagsSet(const char* pszTag, const GetRequest& r) {
    if (r.dwFlags == 0) return false;
    LogMessage(MD_LOG_ERROR, pszTag, "Invalid parameter [dwFlags]");
    return true;
}

// Not "GetFreeSpace": windows.h defines a macro of that name.
DWORD GetFreeSpaceInfo(const GetRequest& r) {
    const char* tag = "CardGetFreeSpace";
    LogEnter(tag);
    if (FlagsSet(tag, r)) return SCARD_E_INVALID_PARAMETER;
    CARD_FREE_SPACE_INFO info;
    FillFreeSpace(MdCardData(r.pCardData), &info);
    // The one caller that replaces the default short-buffer code with the smart card one, so a
    // host sees a different status here than for the other properties.
    return PutValue(tag, r, &info, sizeof info, SCARD_E_INSUFFICIENT_BUFFER);
}

DWORD GetCapabilities(const GetRequest& r) {
    const char* tag = "CardGetCapabilities";
    LogEnter(tag);
    if (FlagsSet(tag, r)) return SCARD_E_INVALID_PARAMETER;
    CARD_CAPABILITIES caps;
    FillCapabilities(&caps);
    return PutValue(tag, r, &caps, sizeof caps);
}

DWORD GetKeySizes(const GetRequest& r) {
    const char* tag = "CardGetKeysizes";
    LogEnter(tag);
    // dwFlags isn't tested here, unlike in the neighbouring handlers: the same sizes are returned
    // whatever value the host passes.
    CARD_KEY_SIZES sizes;
    FillKeySizes(&sizes);
    return PutValue(tag, r, &sizes, sizeof sizes);
}

// The four-byte values returned after the flag check.
DWORD GetDword(const char* pszTag, const GetRequest& r, DWORD dwValue) {
    // The tag comes from the caller, so one body serves several properties while the log still
    // names the one asked for. The value is copied as four bytes, including the two that are
    // really TRUE or FALSE.
    LogEnter(pszTag);
    if (FlagsSet(pszTag, r)) return SCARD_E_INVALID_PARAMETER;
    return PutValue(pszTag, r, &dwValue, sizeof dwValue);
}

DWORD GetReadOnly(const GetRequest& r) {
    return GetDword("CardGetReadOnly", r, TRUE);
}
DWORD GetCacheMode(const GetRequest& r) {
    return GetDword("CardGetCacheMode", r, CP_CACHE_MODE_NO_CACHE);
}
DWORD GetEnrollment(const GetRequest& r) {
    return GetDword("CardGetSupportsWinX509Enrollment", r, FALSE);
}

DWORD GetGuid(const GetRequest& r) {
    const char* tag = "CardGetGuid";
    LogEnter(tag);
    if (FlagsSet(tag, r)) return SCARD_E_INVALID_PARAMETER;
    // Tested ahead of PutValue so that the log line can show both the size given and the size
    // needed; the same test inside PutValue then can't fail.
    if (r.cbData < MD_CARDID_SIZE) {
        LogMessage(MD_LOG_ERROR, tag, "Insufficient buffer [%d][%d]", (int)r.cbData,
                   MD_CARDID_SIZE);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    return PutValue(tag, r, MdCardData(r.pCardData)->abCardId, MD_CARDID_SIZE);
}

DWORD GetListPins(const GetRequest& r) {
    const char* tag = "CardGetListPins";
    LogEnter(tag);
    if (FlagsSet(tag, r)) return SCARD_E_INVALID_PARAMETER;
    // A PIN set is a bit mask in which PIN n is bit n, so an identifier of 1 would give the value
    // 2. Only the user PIN's bit is set.
    const PIN_SET dwPins = 1u << MD_USER_PIN_ID;
    if (r.cbData < sizeof dwPins) {
        LogMessage(MD_LOG_ERROR, tag, "Insufficient buffer");
        return ERROR_INSUFFICIENT_BUFFER;
    }
    LogMessage(MD_LOG_TRACE, tag, "PINSET:[%d]", (int)dwPins);
    return PutValue(tag, r, &dwPins, sizeof dwPins);
}

DWORD GetPinInfo(const GetRequest& r) {
    const char* tag = "CardGetPinInfo";
    LogEnter(tag);
    *r.pdwDataLen = sizeof(PIN_INFO);
    // The required length has already been stored, so a host whose buffer is too small learns the
    // size to allocate. PutValue doesn't do this for the other properties.
    if (r.cbData < sizeof(PIN_INFO)) {
        LogMessage(MD_LOG_TRACE, tag, "Insufficient Memory...");
        return ERROR_INSUFFICIENT_BUFFER;
    }
    // The host's buffer is input as well as output: its dwVersion says which layout the host
    // expects. It can be read only after the size test above. Zero counts as "not stated" and is
    // accepted.
    PPIN_INFO pInfo = (PPIN_INFO)r.pbData;
    if (pInfo->dwVersion != 0 && pInfo->dwVersion != PIN_INFO_CURRENT_VERSION) {
        LogMessage(MD_LOG_TRACE, tag, "Version Mismatch...");
        return ERROR_REVISION_MISMATCH;
    }
    // For this property dwFlags carries the PIN identifier rather than flags, so FlagsSet can't be
    // used and any value but the user PIN's is refused.
    if (r.dwFlags != MD_USER_PIN_ID) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [dwFlags][%d]", (int)r.dwFlags);
        return SCARD_E_INVALID_PARAMETER;
    }
    FillUserPinInfo(pInfo);
    return 0;
}

DWORD GetPinStrengthVerify(const GetRequest& r) {
    const char* tag = "CardGetPinStrengthVerify";
    LogEnter(tag);
    // Here too dwFlags names the PIN being asked about, so zero isn't the value required unless
    // that is the user PIN's identifier.
    if (r.dwFlags != MD_USER_PIN_ID) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [dwFlags][%d]", (int)r.dwFlags);
        return SCARD_E_INVALID_PARAMETER;
    }
    const DWORD dwStrength = CARD_PIN_STRENGTH_PLAINTEXT;
    if (r.cbData < sizeof dwStrength) {
        LogMessage(MD_LOG_ERROR, tag, "Insufficient buffer");
        return ERROR_INSUFFICIENT_BUFFER;
    }
    LogMessage(MD_LOG_TRACE, tag, "PinStrength:[%d]", (int)dwStrength);
    return PutValue(tag, r, &dwStrength, sizeof dwStrength);
}

// Refusing handlers look at no argument.
template <const char* Tag>
DWORD GetRefused(const GetRequest&) {
    LogEnter(Tag);
    return SCARD_E_UNSUPPORTED_FEATURE;
}

// The refusals whose entry line names the code.
template <const char* Tag>
DWORD GetRefusedNamed(const GetRequest&) {
    LogMessage(MD_LOG_TRACE, Tag, "(SCARD_E_UNSUPPORTED_FEATURE) Enter API -> P:%08X T:%08X",
               (unsigned)GetCurrentProcessId(), (unsigned)GetCurrentThreadId());
    return SCARD_E_UNSUPPORTED_FEATURE;
}

// Carries no card context, so a set handler can't reach the state record. CardSetProperty doesn't
// test pbData for null; a handler that reads it has to do so.
struct SetRequest {
    PBYTE pbData;
    DWORD cbDataLen;
    DWORD dwFlags;
};

template <const char* Tag>
DWORD SetRefused(const SetRequest&) {
    LogEnter(Tag);
    return SCARD_E_UNSUPPORTED_FEATURE;
}

DWORD SetParentWindow(const SetRequest& r) {
    const char* tag = "CardSetParentWindow";
    LogEnter(tag);
    // The checks form one chain, so only the first problem is logged. The length must equal the
    // size of a handle in this build, 8 bytes in a 64-bit process and 4 in a 32-bit one, because
    // exactly that many are read below.
    const char* pszRefusal = nullptr;
    if (r.dwFlags != 0)
        pszRefusal = "Invalid parameter [dwFlags]";
    else if (r.pbData == nullptr)
        pszRefusal = "Invalid parameter [pbData]";
    else if (r.cbDataLen != sizeof(HWND))
        pszRefusal = "Invalid parameter [cbData]";
    if (pszRefusal != nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "%s", pszRefusal);
        return SCARD_E_INVALID_PARAMETER;
    }
    HWND hWnd = nullptr;
    // Copied byte by byte because the host's buffer need not be aligned for a handle.
    memcpy(&hWnd, r.pbData, sizeof hWnd);
    // The handle is only checked, never kept: the minidriver shows no window.
    if (hWnd != nullptr && IsWindow(hWnd)) {
        LogMessage(MD_LOG_TRACE, tag, "Valid Window Handle [0x%X]", (unsigned)(uintptr_t)hWnd);
        return 0;
    }
    // GetLastError is evaluated as an argument, before LogMessage opens the file, so the logging
    // itself can't overwrite the code. For a null handle IsWindow was never called, and the number
    // shown comes from some earlier call.
    LogMessage(MD_LOG_ERROR, tag, "Invalid Window Handle [0x%X][0x%X]", (unsigned)(uintptr_t)hWnd,
               (unsigned)GetLastError());
    return SCARD_E_INVALID_PARAMETER;
}

DWORD SetPinContextString(const SetRequest& r) {
    const char* tag = "CardSetPinContextString";
    LogEnter(tag);
    if (r.dwFlags != 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [dwFlags]");
        return SCARD_E_INVALID_PARAMETER;
    }
    // The string is accepted but neither read nor stored, so the host sees success and nothing
    // changes.
    return 0;
}

// These are named arrays because a string literal can't be used directly as a template argument.
constexpr char kGetSerialNo[] = "CardGetSerialNo";
constexpr char kGetAuthState[] = "CardGetAuthenticatedState";
constexpr char kGetStrengthChange[] = "CardGetPinStrengthChange";
constexpr char kGetStrengthUnblock[] = "CardGetPinStrengthUnblock";
constexpr char kGetParentWindow[] = "CardGetParentWindow";
constexpr char kGetPinContext[] = "CardGetPinContextString";
constexpr char kSetFreeSpace[] = "CardSetFreeSpace";
constexpr char kSetCapabilities[] = "CardSetCapabilities";
constexpr char kSetKeysizes[] = "CardSetKeysizes";
constexpr char kSetReadOnly[] = "CardSetReadOnly";
constexpr char kSetCacheMode[] = "CardSetCacheMode";
constexpr char kSetEnrollment[] = "CardSetSupportsWinX509Enrollment";
constexpr char kSetGuid[] = "CardSetGuid";
constexpr char kSetSerialNo[] = "CardSetSerialNo";
constexpr char kSetPinInfo[] = "CardSetPinInfo";
constexpr char kSetListPins[] = "CardSetListPins";
constexpr char kSetAuthState[] = "CardSetAuthenticatedState";
constexpr char kSetStrengthVerify[] = "CardSetPinStrengthVerify";
constexpr char kSetStrengthChange[] = "CardSetPinStrengthChange";
constexpr char kSetStrengthUnblock[] = "CardSetPinStrengthUnblock";

// Both function pointers are called without a null test, so a row must fill in both; a property
// that can't be read or set gets one of the refusing handlers.
struct PropertyRow {
    const WCHAR* pwszName;
    DWORD (*pfnGet)(const GetRequest&);
    DWORD (*pfnSet)(const SetRequest&);
};

// Decides which property names exist for both getting and setting. A name absent from here is
// reported as an invalid parameter, whereas a listed one with a refusing handler reports an
// unsupported feature. The order of the rows has no effect as long as the names differ.
const PropertyRow kProperties[] = {
    {CP_CARD_FREE_SPACE, GetFreeSpaceInfo, SetRefused<kSetFreeSpace>},
    {CP_CARD_CAPABILITIES, GetCapabilities, SetRefused<kSetCapabilities>},
    {CP_CARD_KEYSIZES, GetKeySizes, SetRefused<kSetKeysizes>},
    {CP_CARD_READ_ONLY, GetReadOnly, SetRefused<kSetReadOnly>},
    {CP_CARD_CACHE_MODE, GetCacheMode, SetRefused<kSetCacheMode>},
    {CP_SUPPORTS_WIN_X509_ENROLLMENT, GetEnrollment, SetRefused<kSetEnrollment>},
    {CP_CARD_GUID, GetGuid, SetRefused<kSetGuid>},
    {CP_CARD_SERIAL_NO, GetRefusedNamed<kGetSerialNo>, SetRefused<kSetSerialNo>},
    {CP_CARD_PIN_INFO, GetPinInfo, SetRefused<kSetPinInfo>},
    {CP_CARD_LIST_PINS, GetListPins, SetRefused<kSetListPins>},
    {CP_CARD_AUTHENTICATED_STATE, GetRefusedNamed<kGetAuthState>, SetRefused<kSetAuthState>},
    {CP_CARD_PIN_STRENGTH_VERIFY, GetPinStrengthVerify, SetRefused<kSetStrengthVerify>},
    {CP_CARD_PIN_STRENGTH_CHANGE, GetRefused<kGetStrengthChange>, SetRefused<kSetStrengthChange>},
    {CP_CARD_PIN_STRENGTH_UNBLOCK, GetRefused<kGetStrengthUnblock>,
     SetRefused<kSetStrengthUnblock>},
    {CP_PARENT_WINDOW, GetRefused<kGetParentWindow>, SetParentWindow},
    {CP_PIN_CONTEXT_STRING, GetRefused<kGetPinContext>, SetPinContextString},
};

// Scans the table from the top and returns the first match, or null for an unknown name. The
// pointer refers to the constant table, so it stays valid and must not be freed.
const PropertyRow* FindProperty(LPCWSTR wszProperty) {
    for (const PropertyRow& row : kProperties)
        if (vx_wcscmp(row.pwszName, wszProperty) == 0) return &row;
    return nullptr;
}

// Shared first step of the container and query entry points: true when the call is refused.
bool RefusedCardData(const char* pszTag, PCARD_DATA pCardData, PDWORD pdwStatus) {
    *pdwStatus = EnterCardCall(pszTag, pCardData);
    // EnterCardCall has already written the error and exit lines for a refusal, so callers return
    // the status as it is, without Finish.
    return *pdwStatus != 0;
}

DWORD BadVersion(const char* pszTag, const char* pszMessage) {
    return RefuseCall(pszTag, ERROR_REVISION_MISMATCH, pszMessage);
}

}  // namespace

void FillFreeSpace(PMD_CARD_DATA pMd, PCARD_FREE_SPACE_INFO pInfo) {
    pInfo->dwVersion = CARD_FREE_SPACE_INFO_CURRENT_VERSION;
    // No space and no free containers are reported, which agrees with the refusal of file writes
    // and container creation. The maximum is the number of certificates loaded, so a card with
    // three reports 3 containers, all in use.
    pInfo->dwBytesAvailable = 0;
    pInfo->dwKeyContainersAvailable = 0;
    pInfo->dwMaxKeyContainers = (DWORD)pMd->iCertCount;
}

void FillCapabilities(PCARD_CAPABILITIES pCaps) {
    pCaps->dwVersion = CARD_CAPABILITIES_CURRENT_VERSION;
    pCaps->fCertificateCompression = TRUE;
    pCaps->fKeyGen = FALSE;
}

// Fixed figures, not taken from the card's own keys. They describe the sizes 512, 576, 640 and so
// on; the maximum is reached after 248 steps of 64 from the minimum.
void FillKeySizes(PCARD_KEY_SIZES pSizes) {
    pSizes->dwVersion = CARD_KEY_SIZES_CURRENT_VERSION;
    pSizes->dwMinimumBitlen = 512;
    pSizes->dwDefaultBitlen = 1024;
    pSizes->dwMaximumBitlen = 16384;
    pSizes->dwIncrementalBitlen = 64;
}

// Leaves dwVersion as the host set it; GetPinInfo has already checked that field. The two
// permission masks are 0, naming no PIN that may change or unblock this one, and normal caching
// lets the host keep the PIN.
void FillUserPinInfo(PPIN_INFO pInfo) {
    pInfo->PinType = AlphaNumericPinType;
    pInfo->PinPurpose = PrimaryCardPin;
    pInfo->dwChangePermission = 0;
    pInfo->dwUnblockPermission = 0;
    pInfo->PinCachePolicy.dwVersion = PIN_CACHE_POLICY_CURRENT_VERSION;
    pInfo->PinCachePolicy.PinCachePolicyType = PinCacheNormal;
    pInfo->PinCachePolicy.dwPinCachePolicyInfo = 0;
    pInfo->dwFlags = 0;
}

DWORD WINAPI CardGetProperty(PCARD_DATA pCardData, LPCWSTR wszProperty, PBYTE pbData, DWORD cbData,
                             PDWORD pdwDataLen, DWORD dwFlags) {
    DWORD dwStatus = 0;
    // Must come first: it proves that the state record exists and gives it the chance to be
    // reloaded before a handler reads from it.
    if (RefusedCardData(kGetTag, pCardData, &dwStatus)) return dwStatus;
    if (wszProperty == nullptr) return Invalid(kGetTag, "Invalid parameter [wszProperty]");
    if (pbData == nullptr) return Invalid(kGetTag, "Invalid parameter [pbData]");
    if (pdwDataLen == nullptr) return Invalid(kGetTag, "Invalid parameter [pdwDataLen]");
    const PropertyRow* row = FindProperty(wszProperty);
    if (row == nullptr) return Invalid(kGetTag, "Invalid parameter [wszProperty not supported]");
    // The braces fill GetRequest by position, so the order here must follow the order of its
    // fields. The handler logs under its own tag, and Finish then adds the exit line under this
    // function's tag.
    return Finish(kGetTag, row->pfnGet({pCardData, pbData, cbData, pdwDataLen, dwFlags}));
}

DWORD WINAPI CardSetProperty(PCARD_DATA pCardData, LPCWSTR wszProperty, PBYTE pbData,
                             DWORD cbDataLen, DWORD dwFlags) {
    DWORD dwStatus = 0;
    if (RefusedCardData(kSetTag, pCardData, &dwStatus)) return dwStatus;
    if (wszProperty == nullptr) return Invalid(kSetTag, "Invalid parameter [wszProperty]");
    // pbData hasn't been tested at this point. Most set handlers refuse without looking at it, and
    // SetParentWindow, the one that reads it, makes its own null check.
    const PropertyRow* row = FindProperty(wszProperty);
    if (row == nullptr) return Invalid(kSetTag, "Invalid parameter [wszProperty not supported]");
    return Finish(kSetTag, row->pfnSet({pbData, cbDataLen, dwFlags}));
}

namespace {

const char kContainerPropertyTag[] = "CardGetContainerProperty()";

DWORD GetContainerInfoProperty(PCARD_DATA pCardData, BYTE bContainerIndex, PBYTE pbData,
                               DWORD cbData, PDWORD pdwDataLen) {
    const char* tag = kContainerPropertyTag;
    LogMessage(MD_LOG_TRACE, tag, "Property: [CCP_CONTAINER_INFO] for ContainerIndex: [%d]",
               bContainerIndex);
    *pdwDataLen = sizeof(CONTAINER_INFO);
    DWORD dwVersion = 0;
    // Reads the version only if the buffer has room for it; otherwise dwVersion stays 0 and the
    // size test below gives the answer. The copy avoids relying on the buffer's alignment.
    if (cbData >= sizeof dwVersion) memcpy(&dwVersion, pbData, sizeof dwVersion);
    // A wrong version is reported before a short buffer. Four bytes holding 2 give
    // ERROR_REVISION_MISMATCH, while four bytes holding 0 or 1 pass on to
    // ERROR_INSUFFICIENT_BUFFER.
    if (cbData >= sizeof dwVersion && dwVersion != 0 && dwVersion != 1) {
        LogMessage(MD_LOG_TRACE, tag, "Version Mismatch...");
        return Finish(tag, ERROR_REVISION_MISMATCH);
    }
    if (cbData < sizeof(CONTAINER_INFO)) {
        LogMessage(MD_LOG_TRACE, tag, "Insufficient Memory...");
        return Finish(tag, ERROR_INSUFFICIENT_BUFFER);
    }
    // Goes through the exported function, which checks the context and index again and logs its
    // own enter and exit lines, so the log shows one call nested in the other. The 0 is right for
    // dwFlags because the caller has refused any other value.
    return Finish(tag,
                  CardGetContainerInfo(pCardData, bContainerIndex, 0, (PCONTAINER_INFO)pbData));
}

DWORD GetPinIdentifierProperty(BYTE bContainerIndex, PBYTE pbData, DWORD cbData,
                               PDWORD pdwDataLen) {
    const char* tag = kContainerPropertyTag;
    LogMessage(MD_LOG_TRACE, tag, "Property: [CCP_PIN_IDENTIFIER] for ContainerIndex: [%d]",
               bContainerIndex);
    // The answer is the same for every container, as the card is presented with a single PIN; the
    // index appears only in the log.
    const PIN_ID id = MD_USER_PIN_ID;
    *pdwDataLen = sizeof id;
    // The needed length is stored before this test, so a short buffer still tells the host how
    // many bytes to supply.
    if (cbData < sizeof id) {
        LogMessage(MD_LOG_TRACE, tag, "Insufficient Memory...");
        return Finish(tag, ERROR_INSUFFICIENT_BUFFER);
    }
    memcpy(pbData, &id, sizeof id);
    LogMessage(MD_LOG_TRACE, tag, "Property: [CCP_PIN_IDENTIFIER]: [%d]", (int)id);
    return Finish(tag, 0);
}

}  // namespace

DWORD WINAPI CardGetContainerProperty(PCARD_DATA pCardData, BYTE bContainerIndex,
                                      LPCWSTR wszProperty, PBYTE pbData, DWORD cbData,
                                      PDWORD pdwDataLen, DWORD dwFlags) {
    const char* tag = kContainerPropertyTag;
    DWORD dwStatus = 0;
    if (RefusedCardData(tag, pCardData, &dwStatus)) return dwStatus;
    // Read after the context check, which may have reloaded the record with another number of
    // certificates. With none loaded, even index 0 is refused.
    if (bContainerIndex >= MdCardData(pCardData)->iCertCount)
        return RefuseCall(tag, SCARD_E_NO_KEY_CONTAINER, "Invalid parameter [bContainerIndex]");
    if (wszProperty == nullptr) return Invalid(tag, "Invalid parameter [wszProperty]");
    if (pbData == nullptr) return Invalid(tag, "Invalid parameter [pbData]");
    if (pdwDataLen == nullptr) return Invalid(tag, "Invalid parameter [pdwDataLen]");
    const bool bInfo = vx_wcscmp(wszProperty, CCP_CONTAINER_INFO) == 0;
    // Once this test passes, a name that isn't the container information must be the PIN
    // identifier, which is why the last return needs no further comparison. An unknown name is
    // reported ahead of bad flags.
    if (!bInfo && vx_wcscmp(wszProperty, CCP_PIN_IDENTIFIER) != 0)
        return Invalid(tag, "Invalid parameter [wszProperty]");
    if (dwFlags != 0) return Invalid(tag, "Invalid parameter [dwFlags]");
    if (bInfo)
        return GetContainerInfoProperty(pCardData, bContainerIndex, pbData, cbData, pdwDataLen);
    return GetPinIdentifierProperty(bContainerIndex, pbData, cbData, pdwDataLen);
}

DWORD WINAPI CardSetContainerProperty(PCARD_DATA, BYTE, LPCWSTR, PBYTE, DWORD, DWORD) {
    return RefuseFeature("CardSetContainerProperty()");
}

DWORD WINAPI CardQueryCapabilities(PCARD_DATA pCardData, PCARD_CAPABILITIES pCardCapabilities) {
    const char* tag = "CardQueryCapabilities()";
    DWORD dwStatus = 0;
    if (RefusedCardData(tag, pCardData, &dwStatus)) return dwStatus;
    if (pCardCapabilities == nullptr) return Invalid(tag, "Invalid parameter [pCardCapabilities]");
    // The structure is input first: versions 0 and 1 are accepted and anything higher is refused
    // before a field is written. On success the version is overwritten with the current one.
    if (pCardCapabilities->dwVersion > 1)
        return BadVersion(tag, "Invalid parameter [pCardCapabilities->dwVersion]");
    FillCapabilities(pCardCapabilities);
    return Finish(tag, 0);
}

// The second parameter is left unnamed because it has no influence: the sizes returned are the
// same for whatever key type the host asks about.
DWORD WINAPI CardQueryKeySizes(PCARD_DATA pCardData, DWORD, DWORD dwFlags,
                               PCARD_KEY_SIZES pKeySizes) {
    const char* tag = "CardQueryKeySizes()";
    DWORD dwStatus = 0;
    if (RefusedCardData(tag, pCardData, &dwStatus)) return dwStatus;
    // The flags are tested before the structure pointer, so a call with both wrong is logged as a
    // flag error.
    if (dwFlags != 0) return Invalid(tag, "Invalid parameter [dwFlags]");
    if (pKeySizes == nullptr) return Invalid(tag, "Invalid parameter [pKeySizes]");
    if (pKeySizes->dwVersion > 1)
        return BadVersion(tag, "Invalid parameter [pKeySizes->dwVersion]");
    FillKeySizes(pKeySizes);
    return Finish(tag, 0);
}

DWORD WINAPI CardQueryFreeSpace(PCARD_DATA pCardData, DWORD dwFlags,
                                PCARD_FREE_SPACE_INFO pCardFreeSpaceInfo) {
    const char* tag = "CardQueryFreeSpace()";
    DWORD dwStatus = 0;
    if (RefusedCardData(tag, pCardData, &dwStatus)) return dwStatus;
    if (dwFlags != 0) return Invalid(tag, "Invalid parameter [dwFlags]");
    if (pCardFreeSpaceInfo == nullptr)
        return Invalid(tag, "Invalid parameter [pCardFreeSpaceInfo]");
    if (pCardFreeSpaceInfo->dwVersion > 1)
        return BadVersion(tag, "Invalid version [pCardFreeSpaceInfo]");
    // Fills the host's structure in place, whereas the property handler fills a local and copies
    // it, because there the host supplies a byte buffer of unknown size.
    FillFreeSpace(MdCardData(pCardData), pCardFreeSpaceInfo);
    return Finish(tag, 0);
}

namespace {

// One public key blob of a container, or length 0 and null when the container lacks that use.
DWORD ContainerBlob(PCARD_DATA pCardData, const MD_CERT& cert, DWORD dwKeySpec, DWORD dwBits,
                    PDWORD pcb, PBYTE* ppb) {
    *pcb = 0;
    *ppb = nullptr;
    // A missing use counts as success, so CardGetContainerInfo fails only when a key that should
    // be there can't be turned into a blob.
    if (dwBits == 0) return 0;
    return GetPubKey(pCardData, dwKeySpec, (DWORD)cert.cbCert, cert.pbCert, pcb, ppb);
}

}  // namespace

DWORD WINAPI CardGetContainerInfo(PCARD_DATA pCardData, BYTE bContainerIndex, DWORD dwFlags,
                                  PCONTAINER_INFO pContainerInfo) {
    const char* tag = "CardGetContainerInfo()";
    DWORD dwStatus = 0;
    if (RefusedCardData(tag, pCardData, &dwStatus)) return dwStatus;
    // Fetched after the context check, which may refill the record; the certificate reference
    // below must not be held across another such check.
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    if (bContainerIndex >= pMd->iCertCount)
        return RefuseCall(tag, SCARD_E_NO_KEY_CONTAINER, "Invalid parameter [bContainerIndex]");
    if (dwFlags != 0) return Invalid(tag, "Invalid parameter [dwFlags]");
    if (pContainerInfo == nullptr) return Invalid(tag, "Invalid parameter [pContainerInfo]");
    const MD_CERT& cert = pMd->aCerts[bContainerIndex];
    // The blob's length and pointer go straight into the host's structure. For a container with a
    // 2048-bit signature key and 0 key exchange bits, this call fills the first pair and the next
    // one leaves the second at 0 and null.
    if (ContainerBlob(pCardData, cert, AT_SIGNATURE, cert.dwSigKeyBits,
                      &pContainerInfo->cbSigPublicKey, &pContainerInfo->pbSigPublicKey) != 0)
        return RefuseCall(tag, SCARD_E_UNEXPECTED, "Error getting AT_SIGNATURE Public KeyInfo...");
    if (ContainerBlob(pCardData, cert, AT_KEYEXCHANGE, cert.dwKxKeyBits,
                      &pContainerInfo->cbKeyExPublicKey, &pContainerInfo->pbKeyExPublicKey) != 0) {
        // The signature blob is released too, so a failed call leaves the host nothing to free.
        if (pContainerInfo->pbSigPublicKey != nullptr)
            pCardData->pfnCspFree(pContainerInfo->pbSigPublicKey);
        // Cleared after the release so that a host which cleans up after the error doesn't free
        // the same block again.
        pContainerInfo->pbSigPublicKey = nullptr;
        pContainerInfo->cbSigPublicKey = 0;
        return RefuseCall(tag, SCARD_E_UNEXPECTED,
                          "Error getting AT_KEYEXCHANGE Public KeyInfo...");
    }
    pContainerInfo->dwReserved = 0;
    // Written without reading what the host put there; the version test for this structure is made
    // only on the path through CardGetContainerProperty.
    pContainerInfo->dwVersion = CONTAINER_INFO_CURRENT_VERSION;
    LogMessage(MD_LOG_TRACE, tag, "---> DUMP AT_SIGNATURE PUBKEY...");
    // LogHexDump returns at once for a null pointer, so a use the container lacks shows its
    // heading and no bytes.
    LogHexDump((LONG)pContainerInfo->cbSigPublicKey, pContainerInfo->pbSigPublicKey);
    LogMessage(MD_LOG_TRACE, tag, "---> DUMP AT_KEYEXCHANGE PUBKEY...");
    LogHexDump((LONG)pContainerInfo->cbKeyExPublicKey, pContainerInfo->pbKeyExPublicKey);
    return Finish(tag, 0);
}

// Refused without looking at the context or any argument, so the answer is the same even before a
// card is acquired. The refusals that follow behave alike.
DWORD WINAPI CardCreateContainer(PCARD_DATA, BYTE, DWORD, DWORD, DWORD, PBYTE) {
    return RefuseFeature("CardCreateContainer()");
}

DWORD WINAPI CardDeleteContainer(PCARD_DATA, BYTE, DWORD) {
    return RefuseFeature("CardDeleteContainer()");
}

DWORD WINAPI CardConstructDHAgreement(PCARD_DATA, PCARD_DH_AGREEMENT_INFO) {
    return RefuseFeature("CardConstructDHAgreement()");
}

DWORD WINAPI CardDeriveKey(PCARD_DATA, PCARD_DERIVE_KEY) {
    return RefuseFeature("CardDeriveKey()");
}

// No agreement is ever created here, so there is none to destroy, and the call gets the same
// refusal as the creating one.
DWORD WINAPI CardDestroyDHAgreement(PCARD_DATA, BYTE, DWORD) {
    return RefuseFeature("CardDestroyDHAgreement()");
}

DWORD WINAPI CspGetDHAgreement(PCARD_DATA, PVOID, BYTE*, DWORD) {
    return RefuseFeature("CspGetDHAgreement()");
}
