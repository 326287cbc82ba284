/*
 * Backs each PCCERT_CONTEXT with a reference-counted object over shared, immutable certificate
 * data. Creation checks the arguments, obtains the decoded data and returns the address of the
 * CERT_CONTEXT embedded in a new object; freeing follows the owner pointer back and drops one
 * reference. The public struct only borrows its pointers from data_, so they hold as long as the
 * context does. Properties belong to the single context and are guarded by its mutex.
 */
#include "crypt/cert_context.h"

#include <type_traits>

#include "crypt/encoding.h"
#include "crypt/error.h"
#include "crypt/store.h"

namespace vaultix::crypt {

CertContext* CertContext::create(std::shared_ptr<const CertData> data, DWORD encodingType,
                                 CertStore* store) {
    return new CertContext(std::move(data), encodingType, store);
}

CertContext::CertContext(std::shared_ptr<const CertData> data, DWORD encodingType, CertStore* store)
    : data_(std::move(data)), store_(store) {
    // fromHandle casts a CERT_CONTEXT pointer to a Handle pointer, which is valid only while the
    // first member shares the struct's address.
    static_assert(std::is_standard_layout_v<Handle>);
    if (store_ != nullptr) store_->addRef();
    CERT_CONTEXT& c = handle_.context;
    c.dwCertEncodingType = encodingType;
    // CryptoAPI hands out non-const pointers; callers only read through them.
    c.pbCertEncoded = const_cast<BYTE*>(data_->encoded().data());
    c.cbCertEncoded = static_cast<DWORD>(data_->encoded().size());
    c.pCertInfo = const_cast<CERT_INFO*>(&data_->info());
    c.hCertStore = store_ != nullptr ? store_->handle() : nullptr;
    handle_.owner = this;
}

CertContext::~CertContext() {
    if (store_ != nullptr) store_->release();
}

Properties CertContext::properties() const {
    // The copy is made under the lock, so the caller can walk it while other threads change the
    // properties.
    std::lock_guard lock(propertiesMutex_);
    return properties_;
}

void CertContext::setProperties(Properties properties) {
    std::lock_guard lock(propertiesMutex_);
    properties_ = std::move(properties);
}

Properties CertContext::setProperty(DWORD id, std::optional<Bytes> value) {
    std::lock_guard lock(propertiesMutex_);
    // Copied under the same lock as the change, so no other update can fall between the two. An
    // empty value is still stored; only nullopt erases.
    Properties before = properties_;
    if (value) {
        properties_[id] = std::move(*value);
    } else {
        properties_.erase(id);
    }
    return before;
}

CertContext* CertContext::fromHandle(PCCERT_CONTEXT context) {
    // Works only on the pointer handle() gave out: a caller's own copy of the CERT_CONTEXT has no
    // owner field behind it.
    return reinterpret_cast<const Handle*>(context)->owner;
}

}  // namespace vaultix::crypt

using vaultix::crypt::CertContext;
using vaultix::crypt::CertData;

PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                   const BYTE* pbCertEncoded, DWORD cbCertEncoded) {
    return vaultix::crypt::guarded<PCCERT_CONTEXT>(nullptr, [&]() -> PCCERT_CONTEXT {
        if (!vaultix::crypt::isX509Encoding(dwCertEncodingType) || pbCertEncoded == nullptr ||
            cbCertEncoded == 0) {
            vaultix::crypt::setCryptError(E_INVALIDARG);
            return nullptr;
        }
        auto data = CertData::decodeShared(pbCertEncoded, cbCertEncoded);
        if (!data) {
            // Every refusal by the decoder ends here, including bytes after the certificate.
            vaultix::crypt::setCryptError(CRYPT_E_ASN1_BADTAG);
            return nullptr;
        }
        return CertContext::create(std::move(data), dwCertEncodingType, nullptr)->handle();
    });
}

BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
    if (pCertContext != nullptr) CertContext::fromHandle(pCertContext)->release();
    return TRUE;
}
