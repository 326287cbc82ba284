#include "crypt/pkcs7.h"

namespace vaultix::crypt {

std::optional<Bytes> degenerateSignedData(
    const std::vector<std::shared_ptr<const CertData>>& certificates) {
    PKCS7Ptr p7(PKCS7_new());
    if (!p7 || PKCS7_set_type(p7.get(), NID_pkcs7_signed) != 1 ||
        PKCS7_content_new(p7.get(), NID_pkcs7_data) != 1) {
        return std::nullopt;
    }
    // Detached drops the empty data octets: the content info names its type only.
    PKCS7_set_detached(p7.get(), 1);
    for (const auto& cert : certificates) {
        // PKCS7_add_certificate takes its own reference and never changes the certificate.
        if (PKCS7_add_certificate(p7.get(), const_cast<X509*>(cert->x509())) != 1) {
            return std::nullopt;
        }
    }
    return encodeDer(p7.get(), i2d_PKCS7);
}

}  // namespace vaultix::crypt
