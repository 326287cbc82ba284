// The few DER fields the module takes from a certificate and a public key file. Every length
// is checked against the bytes that hold it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cryptoki.h"

namespace vxp11 {

using ByteView = std::span<const uint8_t>;

struct CertFields {
    Bytes subject;   // the Name, DER
    Bytes issuer;    // the Name, DER
    Bytes serial;    // the INTEGER, DER
    Bytes modulus;   // big-endian, no leading zero
    Bytes exponent;  // big-endian, no leading zero
};

// An X.509 certificate; false when it does not parse. The key fields stay empty for a key
// that is not RSA.
bool parseCertificate(ByteView der, CertFields& out);
// A PKCS #1 RSAPublicKey or a SubjectPublicKeyInfo holding one.
bool parseRsaPublicKey(ByteView der, Bytes& modulus, Bytes& exponent);
// Bits of a big-endian unsigned number.
size_t bitLength(ByteView number);

}  // namespace vxp11
