// The mechanisms the module offers, one table: the card does raw RSA, the host hashes and pads.
#pragma once

#include <span>

#include "cryptoki.h"
#include "host_crypto.h"

namespace vxp11 {

enum class Padding { Pkcs1, Raw, Pss, Oaep };

struct MechanismSpec {
    CK_MECHANISM_TYPE type;
    Padding padding;
    CK_MECHANISM_TYPE hash;  // the hash the mechanism computes itself; 0: the caller hashed
    CK_FLAGS flags;          // CKF_SIGN, CKF_DECRYPT
};

std::span<const MechanismSpec> mechanisms();
const MechanismSpec* findMechanism(CK_MECHANISM_TYPE type);

// The key sizes the card's RSA takes, in bits.
constexpr CK_ULONG kMinKeyBits = 512;
constexpr CK_ULONG kMaxKeyBits = 4096;

}  // namespace vxp11
