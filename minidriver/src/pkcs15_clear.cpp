/*
 * Releases the byte strings held by decoded PKCS#15 structures, then zero-fills each structure so
 * that no stale pointer or length remains.
 */
#include <string.h>

#include "pkcs15.h"

namespace {

// Leaves flags to the caller's memset, which covers the embedded common part too.
void ClearCommon(P15_COMMON_ATTRS* pCommon) {
    der_free_value(&pCommon->label);
    der_free_value(&pCommon->authId);
    der_free_value(&pCommon->userConsent);
}

}  // namespace

void pkcs15_clear_dirinfo(P15_DIRINFO* pInfo) {
    der_free_value(&pInfo->aid);
    der_free_value(&pInfo->label);
    der_free_value(&pInfo->path);
    der_free_value(&pInfo->ddo);
    // Must come after the frees: zeroing first would lose the pointers and leak the copies.
    memset(pInfo, 0, sizeof *pInfo);
}

void pkcs15_clear_tokeninfo(P15_TOKENINFO* pInfo) {
    // A P15_BYTES member added to the structure must be listed here too.
    P15_BYTES* const fields[] = {
        &pInfo->version,  &pInfo->serialNumber, &pInfo->manufacturerID, &pInfo->label,
        &pInfo->issuerId, &pInfo->holderId,     &pInfo->lastUpdate,     &pInfo->preferredLanguage};
    for (P15_BYTES* field : fields)
        der_free_value(field);
    memset(pInfo, 0, sizeof *pInfo);
}

void pkcs15_clear_odf(P15_ODF* pOdf) {
    // Covers slots 0 to 8, not just the three with named choice numbers.
    for (P15_BYTES& path : pOdf->path)
        der_free_value(&path);
    memset(pOdf, 0, sizeof *pOdf);
}

void pkcs15_clear_aodf(P15_AUTH_OBJECT* pAuth) {
    ClearCommon(&pAuth->common);
    der_free_value(&pAuth->path);
    memset(pAuth, 0, sizeof *pAuth);
}

void pkcs15_clear_prkdf(P15_PRKEY_OBJECT* pKey) {
    ClearCommon(&pKey->common);
    der_free_value(&pKey->iD);
    der_free_value(&pKey->path);
    // Also resets plain values such as usage and modulusLength.
    memset(pKey, 0, sizeof *pKey);
}

void pkcs15_clear_cdf(P15_CERT_OBJECT* pCert) {
    ClearCommon(&pCert->common);
    der_free_value(&pCert->iD);
    der_free_value(&pCert->path);
    memset(pCert, 0, sizeof *pCert);
}
