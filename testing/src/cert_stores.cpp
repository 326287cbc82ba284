/*
 * Opens a system store by name, walks its certificates and copies out what is asked for, so
 * results outlive the store. A certificate is found again by comparing its whole DER encoding, not
 * its subject or serial number.
 */
#include "testing/cert_stores.h"

#include <memory>

namespace vxtest {

namespace {

struct StoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreClose>;

Bytes encoded(PCCERT_CONTEXT context) {
    return Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded);
}

std::optional<ProvInfo> provInfoOf(PCCERT_CONTEXT context) {
    DWORD size = 0;
    // The null buffer asks for the size alone; failure here means the certificate has no such
    // property. A size of 20 then gives 20 / 8 + 1 = 3 words, 24 bytes.
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size))
        return std::nullopt;
    // The property is a structure followed by its strings: keep it aligned.
    std::vector<uint64_t> buffer(size / sizeof(uint64_t) + 1);
    if (!CertGetCertificateContextProperty(context, CERT_KEY_PROV_INFO_PROP_ID, buffer.data(),
                                           &size)) {
        return std::nullopt;
    }
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buffer.data());
    // The name pointers lead into buffer, so the strings are copied before it goes away; a null
    // name becomes an empty string.
    return ProvInfo{info->pwszContainerName ? info->pwszContainerName : u"",
                    info->pwszProvName ? info->pwszProvName : u"", info->dwProvType,
                    info->dwKeySpec};
}

}  // namespace

std::vector<Bytes> store_certificates(const char* name) {
    std::vector<Bytes> out;
    StorePtr store(CertOpenSystemStoreA(0, name));
    if (!store) return out;
    PCCERT_CONTEXT context = nullptr;
    // Each call frees the context passed in, so the loop needs no release of its own.
    while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr)
        out.push_back(encoded(context));
    return out;
}

std::optional<ProvInfo> prov_info_in_my(const Bytes& der) {
    StorePtr store(CertOpenSystemStoreA(0, "MY"));
    if (!store) return std::nullopt;
    std::optional<ProvInfo> out;
    PCCERT_CONTEXT context = nullptr;
    // The first match wins, but the walk goes on to the end: leaving early would keep the current
    // context unreleased.
    while ((context = CertEnumCertificatesInStore(store.get(), context)) != nullptr)
        if (!out && encoded(context) == der) out = provInfoOf(context);
    return out;
}

}  // namespace vxtest
