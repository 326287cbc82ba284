// RSAPublicKey DER to the CryptoAPI PUBLICKEYBLOB (RSA_CSP_PUBLICKEYBLOB decoding).
#pragma once

#include <variant>

#include "crypt/der.h"
#include "platform/win32_crypt.h"

namespace vaultix::crypt {

// BLOBHEADER {PUBLICKEYBLOB, CUR_BLOB_VERSION, 0, CALG_RSA_KEYX}, RSAPUBKEY {"RSA1", bit
// length, exponent}, then the modulus least significant byte first. The bit length is the
// modulus' byte length times 8, so every modulus byte fits in the blob. On failure the
// CryptoAPI error code: CRYPT_E_ASN1_BADTAG for anything that is not exactly one RSAPublicKey
// with positive numbers, CRYPT_E_ASN1_LARGE for an exponent over 32 bits.
std::variant<Bytes, LONG> rsaPublicKeyBlob(const BYTE* der, size_t size);

}  // namespace vaultix::crypt
