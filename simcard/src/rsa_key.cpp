// RSA through OpenSSL 3's EVP interface; every OpenSSL object is owned by a unique_ptr.
#include "simcard/rsa_key.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

namespace simcard {
namespace {

// One deleter for all three OpenSSL types; the pointer type picks the free function. share() uses
// it too.
struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// Takes over one reference to the key and gives it back when the last copy goes, so copies of an
// RsaKey share one OpenSSL key.
std::shared_ptr<EVP_PKEY> share(EVP_PKEY* key) {
    return {key, Free{}};
}

}  // namespace

RsaKey RsaKey::generate(unsigned bits) {
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    // Must start as null: EVP_PKEY_generate then allocates the key itself.
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(bits)) != 1 ||
        EVP_PKEY_generate(ctx.get(), &key) != 1)
        throw std::runtime_error("RSA key generation failed");
    RsaKey out;
    out.key_ = share(key);
    return out;
}

// Adds a reference of its own, so the caller keeps and still frees the one it has, as from_pem and
// from_der do. Null is accepted and gives nothing, which from_pem relies on when parsing fails.
// Keys of other types, RSA-PSS among them, are refused.
std::optional<RsaKey> RsaKey::from_evp(EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return std::nullopt;
    EVP_PKEY_up_ref(key);
    RsaKey out;
    out.key_ = share(key);
    return out;
}

std::optional<RsaKey> RsaKey::from_pem(std::string_view pem) {
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return std::nullopt;
    Owned<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    return from_evp(key.get());
}

std::optional<RsaKey> RsaKey::from_der(ByteView der) {
    const unsigned char* p = der.data();
    Owned<EVP_PKEY> key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(der.size())));
    // Decoding moves p past what it has read, so bytes after the key make the input invalid.
    if (!key || p != der.data() + der.size()) return std::nullopt;
    return from_evp(key.get());
}

// An empty key has 0 bits, which the size check of a card profile refuses.
unsigned RsaKey::bits() const {
    return key_ ? static_cast<unsigned>(EVP_PKEY_get_bits(key_.get())) : 0;
}

Secret RsaKey::to_pem() const {
    // A secure-memory BIO clears its buffer when freed, so the PEM text is not left behind.
    Owned<BIO> bio(BIO_new(BIO_s_secmem()));
    if (!bio || !key_ ||
        PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        throw std::runtime_error("cannot write the private key as PEM");
    char* data = nullptr;
    // data points into the BIO, so the Secret has to be built before the BIO goes out of scope.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return Secret(std::string_view(data, static_cast<size_t>(size)));
}

// Gives the PKCS#1 RSAPublicKey, modulus and exponent only, without an algorithm identifier.
// OpenSSL allocates the buffer because der starts as null, hence OPENSSL_free.
Bytes RsaKey::public_der() const {
    unsigned char* der = nullptr;
    const int size = key_ ? i2d_PublicKey(key_.get(), &der) : -1;
    if (size <= 0) throw std::runtime_error("cannot encode the public key");
    Bytes out(der, der + size);
    OPENSSL_free(der);
    return out;
}

// The bare RSA private operation: no padding is added or removed, so the same call serves signing
// and deciphering, and the caller handles the padding. The block must be as long as the modulus,
// 256 bytes for 2048 bits. A number not below the modulus makes OpenSSL fail and gives nothing.
std::optional<Bytes> RsaKey::private_operation(ByteView block) const {
    if (!key_ || block.size() != bytes()) return std::nullopt;
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
        return std::nullopt;
    size_t size = bytes();
    Bytes out(size);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &size, block.data(), block.size()) != 1)
        return std::nullopt;
    out.resize(size);
    return out;
}

}  // namespace simcard
