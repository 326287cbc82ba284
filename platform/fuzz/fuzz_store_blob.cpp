// Arbitrary bytes as the "Blob" value of a certificate in a system store: its elements, the
// certificate in it, and the persisted key-provider property handed out through
// CertGetCertificateContextProperty as the caller's structure, whose pointers must all lead
// into the bytes handed out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypt/cert_context.h"
#include "crypt/key_prov_info.h"
#include "crypt/store_element.h"
#include "platform/win32_crypt.h"

namespace {

using vaultix::crypt::Bytes;

bool inside(const void* p, size_t length, const BYTE* base, size_t size) {
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(base);
    return at >= start && at <= start + size && length <= start + size - at;
}

// A text handed out: terminated inside the block.
bool textInside(LPCWSTR text, const BYTE* base, size_t size) {
    if (text == nullptr) return true;
    for (size_t n = 0;; ++n) {
        if (!inside(text + n, sizeof(WCHAR), base, size)) return false;
        if (text[n] == 0) return true;
    }
}

void checkKeyProvInfo(const BYTE* block, size_t size) {
    if (size < sizeof(CRYPT_KEY_PROV_INFO)) __builtin_trap();
    CRYPT_KEY_PROV_INFO info;
    std::memcpy(&info, block, sizeof info);
    if (!textInside(info.pwszContainerName, block, size)) __builtin_trap();
    if (!textInside(info.pwszProvName, block, size)) __builtin_trap();
    if (info.cProvParam == 0) return;
    if (!inside(info.rgProvParam, info.cProvParam * sizeof(CRYPT_KEY_PROV_PARAM), block, size))
        __builtin_trap();
    for (DWORD i = 0; i < info.cProvParam; ++i) {
        const CRYPT_KEY_PROV_PARAM& param = info.rgProvParam[i];
        if (param.cbData != 0 && !inside(param.pbData, param.cbData, block, size)) __builtin_trap();
    }
}

// Every property through the public call, as a program reading the store sees it.
void readProperties(PCCERT_CONTEXT cert, const vaultix::crypt::Properties& properties) {
    for (const auto& [id, value] : properties) {
        DWORD size = 0;
        if (!CertGetCertificateContextProperty(cert, id, nullptr, &size)) continue;
        std::vector<BYTE> out(size + 64);  // more room than asked for: the size must not change
        DWORD room = static_cast<DWORD>(out.size());
        if (!CertGetCertificateContextProperty(cert, id, out.data(), &room)) __builtin_trap();
        if (room != size) __builtin_trap();
        if (id == CERT_KEY_PROV_INFO_PROP_ID) checkKeyProvInfo(out.data(), room);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vaultix::crypt;
    const auto element = parseElement(Bytes(data, data + size));
    if (!element) return 0;
    // What is read is written back the same way.
    const auto again = parseElement(serializeElement(element->der, element->properties));
    if (!again || again->der != element->der || again->properties != element->properties)
        __builtin_trap();
    PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, element->der.data(),
                                                       static_cast<DWORD>(element->der.size()));
    if (cert == nullptr) return 0;  // a damaged certificate is left out of the store
    CertContext::fromHandle(cert)->setProperties(element->properties);
    readProperties(cert, element->properties);
    CertFreeCertificateContext(cert);
    return 0;
}
