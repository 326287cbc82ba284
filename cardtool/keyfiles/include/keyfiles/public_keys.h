// Comparing the public keys of two certificates, as the certificate update matches a renewed
// certificate to the one on the card.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

namespace keyfiles {

// 0 when the public key of x509 equals that of the DER certificate (RSA: modulus and exponent;
// DSA: the whole key, parameters and public value), 1 when they differ or are of another type,
// -19006 when the DER cannot be opened as a memory stream, -19002 when it is no certificate.
int comparePublicKeys(X509* x509, const uint8_t* der, size_t length);

}  // namespace keyfiles
