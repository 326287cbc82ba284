// CertOpenSystemStoreA, CertEnumCertificatesInStore and CertDuplicateCertificateContext.
#include "crypt/error.h"
#include "crypt/store.h"
#include "crypt/system_store.h"

using vaultix::crypt::CertContext;
using vaultix::crypt::CertStore;

HCERTSTORE WINAPI CertOpenSystemStoreA(HCRYPTPROV_LEGACY /*hProv*/, LPCSTR szSubsystemProtocol) {
    return vaultix::crypt::guarded<HCERTSTORE>(nullptr, [&]() -> HCERTSTORE {
        // The null test has to come first, because isSystemStoreName takes a std::string and one
        // cannot be built from a null pointer.
        if (szSubsystemProtocol == nullptr ||
            !vaultix::crypt::isSystemStoreName(szSubsystemProtocol)) {
            vaultix::crypt::setCryptError(E_INVALIDARG);
            return nullptr;
        }
        CertStore* store = CertStore::openSystem(szSubsystemProtocol);
        return store != nullptr ? store->handle() : nullptr;
    });
}

PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                  PCCERT_CONTEXT pPrevCertContext) {
    const CertContext* previous =
        pPrevCertContext != nullptr ? CertContext::fromHandle(pPrevCertContext) : nullptr;
    // The successor is looked up before the previous context is freed, because next() needs that
    // context as its position.
    CertContext* next =
        hCertStore != nullptr ? CertStore::fromHandle(hCertStore)->next(previous) : nullptr;
    // Consumes the caller's reference even when the store handle is null, so a caller must not
    // free or use the previous context after this call.
    CertFreeCertificateContext(pPrevCertContext);
    if (hCertStore == nullptr) {
        vaultix::crypt::setCryptError(E_INVALIDARG);
        return nullptr;
    }
    if (next == nullptr) {
        // The normal end of an enumeration also arrives here: null together with
        // CRYPT_E_NOT_FOUND.
        vaultix::crypt::setCryptError(CRYPT_E_NOT_FOUND);
        return nullptr;
    }
    return next->handle();
}

PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
    if (pCertContext == nullptr) return nullptr;
    // The same pointer goes back with one more reference, so each duplicate needs its own
    // CertFreeCertificateContext.
    CertContext::fromHandle(pCertContext)->addRef();
    return pCertContext;
}
