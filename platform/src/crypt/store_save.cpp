// CertSaveStore: a store as a PKCS #7 SignedData in memory.
#include "crypt/error.h"
#include "crypt/output.h"
#include "crypt/pkcs7.h"
#include "crypt/store.h"

using vaultix::crypt::CertStore;

BOOL WINAPI CertSaveStore(HCERTSTORE hCertStore, DWORD /*dwEncodingType*/, DWORD dwSaveAs,
                          DWORD dwSaveTo, void* pvSaveToPara, DWORD /*dwFlags*/) {
    // PKCS #7 to memory is the one supported combination; the encoding type and the flags are
    // ignored, so no value of theirs makes the call fail.
    if (hCertStore == nullptr || dwSaveAs != CERT_STORE_SAVE_AS_PKCS7 ||
        dwSaveTo != CERT_STORE_SAVE_TO_MEMORY || pvSaveToPara == nullptr) {
        return vaultix::crypt::failWith(E_INVALIDARG);
    }
    return vaultix::crypt::guarded<BOOL>(FALSE, [&] {
        const auto der =
            vaultix::crypt::degenerateSignedData(CertStore::fromHandle(hCertStore)->certificates());
        if (!der) return vaultix::crypt::failWith(CRYPT_E_BAD_ENCODE);
        // The caller's blob is first touched here, after encoding has succeeded, so a failed
        // encoding leaves its size and buffer as they were.
        auto* blob = static_cast<CRYPT_DATA_BLOB*>(pvSaveToPara);
        return vaultix::crypt::copyOut(*der, blob->pbData, &blob->cbData);
    });
}
