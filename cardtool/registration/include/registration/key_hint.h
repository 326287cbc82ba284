// The key hint and key length of a certificate's RSA key, read from the DER of its subject
// public key (an RSAPublicKey SEQUENCE).
#pragma once

#include <optional>

#include "registration/card_facts.h"

namespace vaultix::registration {

constexpr size_t kKeyHintSize = 20;

struct KeyHint {
    unsigned keyLength = 0;  // modulus bytes, a leading zero octet not counted
    Bytes hint;              // the first modulus bytes after that zero, at most 20
};

// nullopt (the caller's NTE_FAIL) when the key is shorter than 30 bytes, does not start with a
// SEQUENCE tag, uses a length form other than short or long with 1 or 2 octets, or claims more
// bytes than it has.
std::optional<KeyHint> keyHintOf(const uint8_t* key, size_t size);

}  // namespace vaultix::registration
