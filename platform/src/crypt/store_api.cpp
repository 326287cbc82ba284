// CertOpenStore, CertAddCertificateContextToStore and CertCloseStore over CertStore.
#include "crypt/error.h"
#include "crypt/store.h"
#include "crypt/type_id.h"

namespace vaultix::crypt {
namespace {

using OpenFunction = CertStore* (*)(DWORD encodingType, DWORD flags, const void* para);

CertStore* openMemory(DWORD, DWORD, const void*) {
    return CertStore::createMemory();
}

// Pairs a provider's identifier, in numeric and text form, with the function that opens its
// stores.
struct Provider {
    TypeId id;
    OpenFunction open;
};

// A further kind of store needs a row here and an open function with the same signature; the
// lookup takes the first row that matches.
const Provider kProviders[] = {
    {{reinterpret_cast<uintptr_t>(CERT_STORE_PROV_MEMORY), "Memory"}, openMemory},
};

// The name may be a small number in a pointer's place, as CERT_STORE_PROV_MEMORY is, so it must
// not be read as a string before matchesTypeId has looked at it.
const Provider* providerFor(LPCSTR name) {
    for (const Provider& provider : kProviders) {
        if (matchesTypeId(name, provider.id)) return &provider;
    }
    return nullptr;
}

}  // namespace
}  // namespace vaultix::crypt

using vaultix::crypt::CertContext;
using vaultix::crypt::CertStore;

HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                HCRYPTPROV_LEGACY /*hCryptProv*/, DWORD dwFlags,
                                const void* pvPara) {
    // The return type is spelled out because the branches return nullptr and an HCERTSTORE, from
    // which a lambda cannot deduce one type.
    return vaultix::crypt::guarded<HCERTSTORE>(nullptr, [&]() -> HCERTSTORE {
        const auto* provider = vaultix::crypt::providerFor(lpszStoreProvider);
        if (provider == nullptr) {
            // Windows' answer when no provider is registered under the name.
            vaultix::crypt::setCryptError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        CertStore* store = provider->open(dwEncodingType, dwFlags, pvPara);
        // No error is set here for a null store, so an open function that fails has to set the
        // last error itself.
        return store != nullptr ? store->handle() : nullptr;
    });
}

BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppStoreContext) {
    // Cleared before the arguments are checked, so the caller finds null after any failure.
    if (ppStoreContext != nullptr) *ppStoreContext = nullptr;
    if (hCertStore == nullptr || pCertContext == nullptr) {
        return vaultix::crypt::failWith(E_INVALIDARG);
    }
    return vaultix::crypt::guarded<BOOL>(FALSE, [&] {
        return CertStore::fromHandle(hCertStore)
            ->add(*CertContext::fromHandle(pCertContext), dwAddDisposition, ppStoreContext);
    });
}

// Closing a null handle succeeds and does nothing.
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags) {
    if (hCertStore == nullptr) return TRUE;
    // The handle's reference is gone after this call whatever it returns, so hCertStore must not
    // be used again.
    const bool idle = CertStore::fromHandle(hCertStore)->close();
    // FALSE here reports contexts still in use, not a failed close: the store is already closed
    // and goes away with the last of them. Without the flag the same situation gives TRUE.
    if (!idle && (dwFlags & CERT_CLOSE_STORE_CHECK_FLAG) != 0) {
        return vaultix::crypt::failWith(CRYPT_E_PENDING_CLOSE);
    }
    return TRUE;
}
