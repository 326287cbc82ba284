// mdhost's own RSA public operations against OpenSSL's, on keys and certificates OpenSSL made.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>

#include "rsa_public.h"

namespace {

using mdhost::Bytes;
using mdhost::RsaPublicKey;
using PkeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Generates a fresh key of the given size and public exponent. A failed step gives a null pointer,
// so callers assert the result before using it.
PkeyPtr RsaKey(unsigned bits, unsigned exponent) {
    CtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr), EVP_PKEY_CTX_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
    BN_set_word(e.get(), exponent);
    EVP_PKEY* key = nullptr;
    // The set1 call copies the exponent, so `e` stays owned by this function and is freed on
    // return.
    if (EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), (int)bits) != 1 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
        EVP_PKEY_keygen(ctx.get(), &key) != 1)
        return PkeyPtr(nullptr, EVP_PKEY_free);
    return PkeyPtr(key, EVP_PKEY_free);
}

Bytes SelfSignedDer(EVP_PKEY* key) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               (const unsigned char*)"Vaultix test", -1, -1, 0);
    // Issuer equals subject, and the key signs its own certificate below, after all the other
    // fields are set, because the signature covers them.
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get()));
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key);
    X509_sign(cert.get(), key, EVP_sha256());
    unsigned char* der = nullptr;
    // With a null `der`, i2d_X509 allocates the buffer itself, hence the OPENSSL_free. A negative
    // size, its error result, becomes an empty vector.
    const int size = i2d_X509(cert.get(), &der);
    Bytes out(der, der + (size > 0 ? size : 0));
    OPENSSL_free(der);
    return out;
}

// Reads one key number as big-endian bytes without leading zeros: 65537 gives 01 00 01. Comparing
// with it therefore also checks that CertificateKey drops the zero byte DER puts before a modulus
// whose top bit is set.
Bytes Param(EVP_PKEY* key, const char* name) {
    BIGNUM* value = nullptr;
    EVP_PKEY_get_bn_param(key, name, &value);
    Bytes out((size_t)BN_num_bytes(value));
    BN_bn2bin(value, out.data());
    BN_free(value);
    return out;
}

// OpenSSL's encryption (raw public operation) or decryption with the given padding.
using RsaOperation = int (*)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t);
Bytes Openssl(EVP_PKEY* key, bool decrypt, int padding, const Bytes& in) {
    CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    const RsaOperation operation = decrypt ? EVP_PKEY_decrypt : EVP_PKEY_encrypt;
    // `len` goes in as the room in `out` and comes back as the bytes written, which is fewer than
    // the key size once decryption strips padding.
    size_t len = (size_t)EVP_PKEY_get_size(key);
    Bytes out(len);
    // The init call must come before the padding is set, as it selects the operation the setting
    // applies to. Any failure gives an empty result.
    if ((decrypt ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get())) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), padding) != 1 ||
        operation(ctx.get(), out.data(), &len, in.data(), in.size()) != 1)
        return {};
    out.resize(len);
    return out;
}

// Sizes that are not a multiple of the 32-bit limbs catch carries at the top limb.
TEST(RsaPublic, MatchesOpensslOnCertificateKeys) {
    // 1500 bits fill 46 limbs of 32 bits and 28 bits of a 47th; 1024 and 2048 end on a limb
    // boundary.
    const struct { unsigned bits, exponent; } cases[] = {{1024, 3}, {1500, 65537}, {2048, 65537}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        PkeyPtr pkey = RsaKey(c.bits, c.exponent);
        ASSERT_NE(pkey, nullptr);
        const std::optional<RsaPublicKey> key = mdhost::CertificateKey(SelfSignedDer(pkey.get()));
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->modulus, Param(pkey.get(), "n"));
        EXPECT_EQ(key->exponent, Param(pkey.get(), "e"));

        const size_t k = key->modulus.size();
        Bytes below = key->modulus;  // n - 1, the largest input
        // An RSA modulus is odd, so its last byte is at least 1 and the subtraction needs no
        // borrow.
        below.back() -= 1;
        Bytes random(k);
        RAND_bytes(random.data(), (int)k);
        // The modulus has no leading zero byte, so a zero first byte keeps the random number below
        // it.
        random[0] = 0;
        for (const Bytes& input : {below, random, Bytes{0x02}, Bytes(k, 0)}) {
            // OpenSSL without padding wants exactly k bytes, while RsaPublic is also given the
            // one-byte input as it is. Zeros on the left leave the number unchanged.
            Bytes padded(k - input.size(), 0);
            padded.insert(padded.end(), input.begin(), input.end());
            EXPECT_EQ(mdhost::RsaPublic(*key, input),
                      Openssl(pkey.get(), false, RSA_NO_PADDING, padded));
        }
        EXPECT_TRUE(mdhost::RsaPublic(*key, key->modulus).empty()) << "n itself";
        // The value is zero and so below n: this input is refused for its length alone.
        EXPECT_TRUE(mdhost::RsaPublic(*key, Bytes(k + 1, 0)).empty()) << "longer than n";

        const Bytes message = {'s', 'e', 's', 's', 'i', 'o', 'n'};
        const Bytes block = mdhost::Pkcs1EncryptionBlock(message, k);
        // The private key undoes the public operation and OpenSSL strips the padding, so the
        // message comes back only if both the block layout and the arithmetic are right.
        EXPECT_EQ(Openssl(pkey.get(), true, RSA_PKCS1_PADDING, mdhost::RsaPublic(*key, block)),
                  message);
        // PKCS #1 v1.5 takes 11 bytes of the block: 00 02, at least 8 padding bytes and a 00. With
        // k = 128, 117 message bytes fit and 118 do not.
        EXPECT_TRUE(mdhost::Pkcs1EncryptionBlock(Bytes(k - 10, 1), k).empty());
        EXPECT_EQ(mdhost::Pkcs1EncryptionBlock(Bytes(k - 11, 1), k).size(), k);
    }
}

TEST(RsaPublic, CertificateKeyRefusesOtherInput) {
    PkeyPtr rsa = RsaKey(1024, 65537);
    ASSERT_NE(rsa, nullptr);
    const Bytes der = SelfSignedDer(rsa.get());
    PkeyPtr ec(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_NE(ec, nullptr);
    Bytes longer = der;
    longer.push_back(0);
    // The EC certificate is well formed and fails only for its key type; the others are damaged
    // copies of a good RSA certificate, cut short or one byte too long.
    const struct {
        const char* name;
        Bytes der;
    } cases[] = {
        {"EC key", SelfSignedDer(ec.get())},
        {"truncated", Bytes(der.begin(), der.end() - 1)},
        {"bytes after it", longer},
        {"only the header", Bytes(der.begin(), der.begin() + 4)},
        {"empty", {}},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(mdhost::CertificateKey(c.der).has_value()) << c.name;
}

}  // namespace
