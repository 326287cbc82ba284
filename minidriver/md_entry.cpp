/*
 * Gives the exported entry points a common way to refuse: each helper logs under the caller's tag
 * and hands back the code to return.
 */
#include "md_entry.h"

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
