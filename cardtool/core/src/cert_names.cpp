/*
 * Fetches one certificate from the card, decodes it with OpenSSL and copies out its encoded
 * subject and issuer. Failures end the read early and travel in the code field, with both names
 * left empty.
 */
#include "cert_names.h"

#include <openssl/x509.h>

#include <climits>
#include <memory>

#include "cardlib/errors.h"

namespace cardtool {
namespace {

std::vector<u8> nameBytes(const X509_NAME* name) {
    const unsigned char* der = nullptr;
    size_t len = 0;
    // The DER pointer belongs to the name, so readCertNames may free the certificate only after
    // this copy.
    if (!name || X509_NAME_get0_der(name, &der, &len) != 1 || !der) return {};
    return std::vector<u8>(der, der + len);
}

}  // namespace

CertNames readCertNames(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* certObject) {
    CertNames names;
    const auto* info =
        certObject ? static_cast<const sc_pkcs15_cert_info_t*>(certObject->data) : nullptr;
    if (!info) {
        names.code = SC_ERROR_INVALID_ARGUMENTS;
        return names;
    }
    sc_pkcs15_cert_t* cert = nullptr;
    names.code = sc_pkcs15_read_certificate(p15card, info, &cert);
    if (names.code < 0) return names;
    std::unique_ptr<sc_pkcs15_cert_t, void (*)(sc_pkcs15_cert_t*)> owned(
        cert, sc_pkcs15_free_certificate);
    const unsigned char* p = cert->data;
    // The length becomes a long, 32 bits on Windows; a larger one counts as undecodable instead of
    // being cut.
    X509* x = cert->data_len <= INT_MAX ? d2i_X509(nullptr, &p, static_cast<long>(cert->data_len))
                                        : nullptr;
    if (!x) {
        names.code = SC_ERROR_INVALID_ASN1_OBJECT;
        return names;
    }
    names.subject = nameBytes(X509_get_subject_name(x));
    names.issuer = nameBytes(X509_get_issuer_name(x));
    X509_free(x);
    return names;
}

}  // namespace cardtool
