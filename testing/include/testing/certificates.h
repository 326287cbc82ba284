// RSA keys and X.509 certificates made with OpenSSL for the tests (and one kind with an EC key).
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

struct CertAndKey {
    Bytes der;
    std::shared_ptr<EVP_PKEY> key;
};

// A self-signed certificate with a fresh key of the given size. Keys are made once per size
// and index in a test program (a 4096-bit key takes seconds).
const CertAndKey& TestCertificate(unsigned bits, int index = 0, const std::string& cn = "");

// A self-signed certificate for the key, made larger by a comment extension of padding bytes.
Bytes SelfSigned(EVP_PKEY* key, const std::string& cn, long serial, size_t padding = 0);

// The raw RSA private-key operation (no padding) on a block of the modulus length.
Bytes RsaRaw(EVP_PKEY* key, const Bytes& block);
// The public-key operation (no padding): what a signature block was.
Bytes RsaRecover(EVP_PKEY* key, const Bytes& signature);
// The modulus, big-endian.
Bytes RsaModulus(EVP_PKEY* key);

// A self-signed certificate with a fresh P-256 key: for code that takes RSA keys only.
Bytes EcCertificate(const std::string& cn);

}  // namespace vxtest
