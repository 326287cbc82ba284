// Certificate facts shared by the loaders.
#pragma once

#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

namespace keyfiles {

// The key-usage bits OpenSSL caches for the certificate (digitalSignature 0x80 ...,
// decipherOnly 0x8000); 0 when the certificate has no key-usage extension.
unsigned long keyUsageBits(X509* cert);

// The DER in a malloc'd buffer of its exact size. 0, -19002, -19008 or -1404.
int encodeCertificate(X509* cert, uint8_t** der, size_t* length);

}  // namespace keyfiles
