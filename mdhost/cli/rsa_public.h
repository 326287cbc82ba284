// The RSA public operations the host's checks need, in plain C++ so that the Windows build of
// mdhost carries no crypto library: a certificate's key, the raw public operation and the
// PKCS #1 v1.5 encryption block. Not constant-time: they only ever handle public values.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace mdhost {

using Bytes = std::vector<uint8_t>;

struct RsaPublicKey {
    Bytes modulus;   // big-endian, no leading zero bytes
    Bytes exponent;  // big-endian, no leading zero bytes
};

// The RSA key of a DER X.509 certificate; nothing when the certificate is malformed or its key
// is not an RSA key.
std::optional<RsaPublicKey> CertificateKey(const Bytes& der);

// input^e mod n, big-endian and as long as the modulus; empty when the input is not below the
// modulus (as a number) or the key is empty.
Bytes RsaPublic(const RsaPublicKey& key, const Bytes& input);

// The PKCS #1 v1.5 encryption block (00 02, non-zero random padding, 00, message) for a modulus
// of `size` bytes; empty when the message leaves fewer than 8 padding bytes.
Bytes Pkcs1EncryptionBlock(const Bytes& message, size_t size);

}  // namespace mdhost
