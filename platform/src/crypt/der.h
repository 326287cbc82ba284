// Small DER helpers of the certificate decoding: OpenSSL objects to the byte strings and texts
// that CryptoAPI structures point at.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <openssl/asn1.h>

#include "platform/win32_types.h"

namespace vaultix::crypt {

using Bytes = std::vector<BYTE>;

// The value octets of one DER element (tag and length stripped); nullopt when `der` is not
// exactly one element with a single-byte tag.
std::optional<Bytes> derContents(const Bytes& der);

// The DER of an INTEGER's value octets, least significant byte first, as CryptoAPI keeps serial
// numbers (a leading 00 of a positive number stays, at the end).
std::optional<Bytes> integerLittleEndian(const ASN1_INTEGER* value);

// The dotted text of an OID ("1.2.840.113549.1.1.1").
std::optional<std::string> oidText(const ASN1_OBJECT* oid);

// Encodes an object with its i2d function; nullopt when OpenSSL refuses.
template <typename T, typename Encode>
std::optional<Bytes> encodeDer(const T* object, Encode encode) {
    const int size = encode(object, nullptr);
    if (size < 0) return std::nullopt;
    Bytes out(static_cast<size_t>(size));
    unsigned char* p = out.data();
    if (encode(object, &p) != size) return std::nullopt;
    return out;
}

}  // namespace vaultix::crypt
