// An RSA private key held by OpenSSL. Copies share one immutable key.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "simcard/secret.h"

struct evp_pkey_st;

namespace simcard {

class RsaKey {
  public:
    RsaKey() = default;
    // A fresh key from OpenSSL's generator (public exponent 65537).
    static RsaKey generate(unsigned bits);
    // A private key in PEM (PKCS#8 or PKCS#1); nothing when it is not an RSA private key.
    static std::optional<RsaKey> from_pem(std::string_view pem);
    // A private key in DER (RSAPrivateKey or PKCS#8 PrivateKeyInfo).
    static std::optional<RsaKey> from_der(ByteView der);
    // Takes a reference to an OpenSSL key; nothing when it is not RSA.
    static std::optional<RsaKey> from_evp(evp_pkey_st* key);

    bool empty() const { return !key_; }
    unsigned bits() const;
    unsigned bytes() const { return bits() / 8; }
    // PKCS#8 PEM, unencrypted.
    Secret to_pem() const;
    // The public key as PKCS#1 RSAPublicKey DER.
    Bytes public_der() const;
    // The raw private-key operation (no padding) on a block of exactly the modulus length.
    // Nothing when the block has another length or is not below the modulus.
    std::optional<Bytes> private_operation(ByteView block) const;
    evp_pkey_st* get() const { return key_.get(); }

  private:
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace simcard
