// A PKCS#12 structure into its private key, user certificate and CA certificates, checking the
// cost of every key derivation before it runs.
#pragma once

#include <openssl/pkcs12.h>

namespace keyfiles {

// What the parse hands out, released on every path.
struct Pkcs12Contents {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509) * ca = nullptr;
    Pkcs12Contents() = default;
    Pkcs12Contents(const Pkcs12Contents&) = delete;
    Pkcs12Contents& operator=(const Pkcs12Contents&) = delete;
    ~Pkcs12Contents();
};

// As OpenSSL's PKCS12_parse: the MAC checked with the password (an empty password also as
// none), the first private key, the certificate that matches it and the other certificates in
// file order. A file whose derivations would cost more than kMaxPkcs12KdfCost in all, or whose
// algorithms' costs cannot be read, is refused before the derivation that goes over runs.
// Returns 0 or -19002 (not decoded); key or certificate may be missing on success.
int parsePkcs12(PKCS12* p12, const char* password, Pkcs12Contents& out);

}  // namespace keyfiles
