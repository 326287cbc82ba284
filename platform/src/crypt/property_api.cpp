// CertSetCertificateContextProperty and CertGetCertificateContextProperty.
#include "crypt/error.h"
#include "crypt/key_prov_info.h"
#include "crypt/output.h"
#include "crypt/store.h"
#include "crypt/store_element.h"

namespace vaultix::crypt {
namespace {

// The persisted bytes of a property as the caller hands it over.
Bytes persistedForm(DWORD id, const void* data) {
    // Key provider info holds pointers into the caller's memory, so it is flattened; other
    // properties are taken as a CRYPT_DATA_BLOB and their bytes copied.
    if (id == CERT_KEY_PROV_INFO_PROP_ID)
        return serializeKeyProvInfo(*static_cast<const CRYPT_KEY_PROV_INFO*>(data));
    const auto* blob = static_cast<const CRYPT_DATA_BLOB*>(data);
    // Gives an empty value, which is still a value, unlike a null pvData in the setter.
    if (blob->pbData == nullptr) return {};
    return Bytes(blob->pbData, blob->pbData + blob->cbData);
}

// Expands twice: once with a null base to learn the size, then for the caller's buffer. `size`
// must not be null here; the exported call has checked it.
BOOL getKeyProvInfo(const Bytes& persisted, void* out, DWORD* size) {
    const auto sized = expandKeyProvInfo(persisted, nullptr);
    if (!sized) return failWith(ERROR_INVALID_DATA);  // a damaged entry of a system store
    // The pointers in this first expansion are unusable, but copyOut hands over no bytes in either
    // case: it reports the size, or the size with ERROR_MORE_DATA.
    if (out == nullptr || *size < sized->size()) return copyOut(*sized, out, size);
    // The pointers inside the result are computed for `out`, so the bytes are valid only when
    // copied to exactly that address. The optional needs no test, since the same input has just
    // expanded.
    const auto placed = expandKeyProvInfo(persisted, static_cast<BYTE*>(out));
    return copyOut(*placed, out, size);
}

}  // namespace
}  // namespace vaultix::crypt

using vaultix::crypt::CertContext;
using vaultix::crypt::CertStore;

// Changes the context first and then writes it through to its store, putting the earlier
// properties back if the write fails. A context without a store is changed in memory only.
BOOL WINAPI CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                              DWORD dwFlags, const void* pvData) {
    // Only the first 0xFFFF numbers are properties; CERT_CERT_PROP_ID is the certificate itself.
    if (pCertContext == nullptr || dwPropId == 0 || dwPropId > 0xFFFF ||
        dwPropId == vaultix::crypt::kCertElementId) {
        return vaultix::crypt::failWith(E_INVALIDARG);
    }
    return vaultix::crypt::guarded<BOOL>(FALSE, [&] {
        CertContext* context = CertContext::fromHandle(pCertContext);
        std::optional<vaultix::crypt::Bytes> value;
        // A null pvData leaves the optional empty, which setProperty receives as no value at all.
        if (pvData != nullptr) value = vaultix::crypt::persistedForm(dwPropId, pvData);
        const auto before = context->setProperty(dwPropId, std::move(value));
        if (context->store() == nullptr || (dwFlags & CERT_SET_PROPERTY_INHIBIT_PERSIST_FLAG))
            return TRUE;
        const LONG rc = context->store()->persist(*context);
        // With the ignore flag a failed write still gives TRUE and the context keeps the new
        // value, so it may then differ from what the store has persisted.
        if (rc == ERROR_SUCCESS || (dwFlags & CERT_SET_PROPERTY_IGNORE_PERSIST_ERROR_FLAG))
            return TRUE;
        context->setProperties(before);  // the store and the context stay alike
        return vaultix::crypt::failWith(rc);
    });
}

BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                              void* pvData, DWORD* pcbData) {
    if (pCertContext == nullptr || pcbData == nullptr) {
        return vaultix::crypt::failWith(E_INVALIDARG);
    }
    return vaultix::crypt::guarded<BOOL>(FALSE, [&] {
        const CertContext* context = CertContext::fromHandle(pCertContext);
        const auto properties = context->properties();
        const auto found = properties.find(dwPropId);
        if (found == properties.end()) {
            // Reached only when no hash was set explicitly, so a set value takes precedence. The
            // computed hash is not stored but worked out again on each request.
            if (dwPropId == CERT_SHA1_HASH_PROP_ID) {
                return vaultix::crypt::copyOut(vaultix::crypt::sha1Of(context->data().encoded()),
                                               pvData, pcbData);
            }
            return vaultix::crypt::failWith(CRYPT_E_NOT_FOUND);
        }
        if (dwPropId == CERT_KEY_PROV_INFO_PROP_ID)
            return vaultix::crypt::getKeyProvInfo(found->second, pvData, pcbData);
        return vaultix::crypt::copyOut(found->second, pvData, pcbData);
    });
}
