// The card's raw RSA on a block of the modulus length, each in one card transaction. When the
// card has forgotten the login (another program reset it), the PIN is verified again once.
#pragma once

#include "host_crypto.h"
#include "slot.h"

namespace vxp11 {

CK_RV cardSign(const HostCrypto& crypto, Slot& slot, Token& token, const Object& key,
               const Bytes& block, Bytes& signature);
CK_RV cardDecipher(Slot& slot, Token& token, const Object& key, ByteView cryptogram,
                   SecretBytes& block);

}  // namespace vxp11
