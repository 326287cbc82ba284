// Hashing, randomness and the RSA encodings done on the host (the card does raw RSA only).
// OpenSSL runs in a library context of the module's own: a module loaded inside an OpenSSL
// provider must not reenter the application's default context.
#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <span>

#include "cryptoki.h"
#include "secret_bytes.h"

namespace vxp11 {

using ByteView = std::span<const uint8_t>;

struct HashSpec {
    CK_MECHANISM_TYPE mechanism;  // CKM_SHA_1 ...
    CK_RSA_PKCS_MGF_TYPE mgf;     // CKG_MGF1_SHA1 ...
    const char* name;             // OpenSSL's name
    size_t length;
    ByteView digestInfoPrefix;  // DER DigestInfo up to the hash value
};

const HashSpec* hashByMechanism(CK_MECHANISM_TYPE mechanism);
const HashSpec* hashByMgf(CK_RSA_PKCS_MGF_TYPE mgf);

class HostCrypto {
  public:
    HostCrypto();
    ~HostCrypto();
    HostCrypto(const HostCrypto&) = delete;
    HostCrypto& operator=(const HostCrypto&) = delete;

    bool ready() const;
    const EVP_MD* md(const HashSpec& hash) const;
    bool digest(const HashSpec& hash, ByteView data, Bytes& out) const;
    bool random(uint8_t* out, size_t len) const;
    OSSL_LIB_CTX* context() const { return ctx_; }

  private:
    OSSL_LIB_CTX* ctx_ = nullptr;
    EVP_MD* mds_[5] = {};
};

// The encoded block (k bytes, k the modulus length) for each signature scheme, or false.
// EMSA-PKCS1-v1_5 around t (a DigestInfo, or whatever the caller signs raw).
bool encodePkcs1Signature(ByteView t, size_t k, Bytes& block);
// EMSA-PSS of a hash value, for a modulus of modBits bits.
bool encodePss(const HostCrypto& crypto, const HashSpec& hash, const HashSpec& mgf, ByteView mHash,
               size_t saltLength, size_t modBits, Bytes& block);

// Decodings of a deciphered block em (k bytes). False on any padding fault, the message then
// empty; the checks do not branch on where the fault lies.
bool decodePkcs1Encryption(ByteView em, SecretBytes& message);
bool decodeOaep(const HostCrypto& crypto, const HashSpec& hash, const HashSpec& mgf, ByteView label,
                ByteView em, SecretBytes& message);

}  // namespace vxp11
