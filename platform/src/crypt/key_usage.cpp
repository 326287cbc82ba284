// CertGetIntendedKeyUsage: the bits of a certificate's key usage extension.
#include <cstring>
#include <memory>

#include <openssl/asn1.h>

#include "crypt/error.h"

namespace {

constexpr char kKeyUsageOid[] = "2.5.29.15";

// Returns the first match as a pointer into the caller's array, valid only as long as that array.
// A null array or a null object identifier is passed over.
const CERT_EXTENSION* keyUsageExtension(const CERT_INFO& info) {
    for (DWORD i = 0; i < info.cExtension && info.rgExtension != nullptr; ++i) {
        const CERT_EXTENSION& ext = info.rgExtension[i];
        if (ext.pszObjId != nullptr && std::strcmp(ext.pszObjId, kKeyUsageOid) == 0) return &ext;
    }
    return nullptr;
}

struct BitStringFree {
    void operator()(ASN1_BIT_STRING* s) const { ASN1_BIT_STRING_free(s); }
};

}  // namespace

BOOL WINAPI CertGetIntendedKeyUsage(DWORD /*dwCertEncodingType*/, PCERT_INFO pCertInfo,
                                    BYTE* pbKeyUsage, DWORD cbKeyUsage) {
    if (pCertInfo == nullptr) return vaultix::crypt::failWith(E_INVALIDARG);
    const CERT_EXTENSION* ext = keyUsageExtension(*pCertInfo);
    if (ext == nullptr) {
        // Last error 0 tells a caller that the extension is absent, as opposed to an error code
        // for one that does not decode.
        SetLastError(0);
        return FALSE;
    }
    const unsigned char* p = ext->Value.pbData;
    std::unique_ptr<ASN1_BIT_STRING, BitStringFree> bits(
        d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(ext->Value.cbData)));
    // Decoding moves p past what it read, so a p short of the end means trailing bytes, which are
    // refused.
    if (!bits || p != ext->Value.pbData + ext->Value.cbData) {
        return vaultix::crypt::failWith(CRYPT_E_ASN1_BADTAG);
    }
    if (pbKeyUsage != nullptr && cbKeyUsage != 0) {
        // Clears the whole buffer first: one byte of usage bits copied into a two-byte buffer
        // leaves the second byte 0. A shorter buffer gets the leading bytes and still TRUE.
        std::memset(pbKeyUsage, 0, cbKeyUsage);
        const size_t have = static_cast<size_t>(ASN1_STRING_length(bits.get()));
        const size_t copy = have < cbKeyUsage ? have : cbKeyUsage;
        if (copy != 0) std::memcpy(pbKeyUsage, ASN1_STRING_get0_data(bits.get()), copy);
    }
    return TRUE;
}
