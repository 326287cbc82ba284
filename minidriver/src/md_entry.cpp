/*
 * Gives the entry points their common opening and refusal steps, so log lines and status codes
 * stay paired. The refusal helpers log and hand back the code, which lets a caller return the
 * result directly. EnterCardCall must succeed before the state record is used.
 */
#include "md_entry.h"

#include "md_card_data.h"
#include "md_context.h"
#include "md_log.h"

DWORD RefuseFeature(const char* pszTag) {
    LogEnter(pszTag);
    LogExit(pszTag, SCARD_E_UNSUPPORTED_FEATURE);
    return SCARD_E_UNSUPPORTED_FEATURE;
}

DWORD RefuseFeatureQuietly(const char* pszTag) {
    LogEnter(pszTag);
    LogMessage(MD_LOG_TRACE, pszTag, "Exit API...");
    return SCARD_E_UNSUPPORTED_FEATURE;
}

DWORD RefuseCall(const char* pszTag, DWORD dwCode, const char* pszMessage) {
    LogMessage(MD_LOG_ERROR, pszTag, "%s", pszMessage);
    LogExit(pszTag, dwCode);
    return dwCode;
}

DWORD EnterCardCall(const char* pszTag, PCARD_DATA pCardData) {
    LogEnter(pszTag);
    if (pCardData == nullptr)
        return RefuseCall(pszTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pCardData]");
    // A host may call after a failed CardAcquireContext: its table is filled, its record gone.
    if (MdCardData(pCardData) == nullptr)
        return RefuseCall(pszTag, SCARD_E_INVALID_HANDLE,
                          "Invalid parameter [pCardData->pvVendorSpecific]");
    // Runs after the record check because it compares handles kept there; its result is always 0.
    CheckCardContext(pCardData);
    return 0;
}
