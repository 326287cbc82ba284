// Signatures and decipherment on the card, checked with OpenSSL.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstring>
#include <memory>

#include "card_fixture.h"
#include "cardlib/crypto.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"

using namespace cardlib_test;

namespace {

using Ctx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Takes the key straight from the model, so that OpenSSL can check the card's work independently.
// Reference 1 pairs with private key object 0, which signs, and reference 2 with object 1, which
// deciphers. The pointer is borrowed and must not be freed.
EVP_PKEY* card_key(int reference) {
    return vxtest::demoCard().find(simcard::layout::kApp)->key_file(reference)->key.key.get();
}

// SetUp only binds; the PIN is left to login(), because one test needs a card on which it has not
// been verified yet.
class CryptoTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        bind(vxtest::demoCard());
    }
    void login() {
        ASSERT_EQ(sc_pkcs15_verify_pin(p15, object(0x601), reinterpret_cast<const u8*>("1234"), 4),
                  0);
    }
};

}  // namespace

TEST_F(CryptoTest, Sha1SignatureVerifiesWithOpenSsl) {
    login();
    const char msg[] = "vaultix test";
    u8 hash[SHA_DIGEST_LENGTH];
    // The terminating null is left out: 12 bytes are hashed.
    SHA1(reinterpret_cast<const u8*>(msg), sizeof msg - 1, hash);
    u8 sig[512];
    int n = sc_pkcs15_compute_signature(p15, object(0x100, 0), 0x22, hash, 20, sig, sizeof sig);
    // An RSA signature is as long as the modulus, so 128 bytes means a 1024-bit key.
    ASSERT_EQ(n, 128);
    Ctx ctx(EVP_PKEY_CTX_new(card_key(1), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_verify_init(ctx.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    // EVP_PKEY_verify is given the hash, not the message. The digest must be named so that the
    // SHA-1 identifier inside the padded block is checked too.
    EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1());
    EXPECT_EQ(EVP_PKEY_verify(ctx.get(), sig, static_cast<size_t>(n), hash, sizeof hash), 1);
}

TEST_F(CryptoTest, SignatureRefusals) {
    u8 hash[20] = {1}, sig[512];
    sc_pkcs15_object_t* sign_key = object(0x100, 0);
    // This call must come before login(): it is the one that shows the refusal without a PIN.
    EXPECT_EQ(sc_pkcs15_compute_signature(p15, sign_key, 0x22, hash, 20, sig, 512), -1211);
    login();
    // From here the PIN is verified, so each refusal has its own cause: a key that may not sign, a
    // hash one byte short of 20, and a 64-byte buffer for a 128-byte signature.
    EXPECT_EQ(sc_pkcs15_compute_signature(p15, object(0x100, 1), 0x22, hash, 20, sig, 512), -1209);
    EXPECT_EQ(sc_pkcs15_compute_signature(p15, sign_key, 0x22, hash, 19, sig, 512), -1205);
    EXPECT_EQ(sc_pkcs15_compute_signature(p15, sign_key, 0x22, hash, 20, sig, 64), -1303);
}

TEST_F(CryptoTest, DecipherRemovesPkcs1Padding) {
    login();
    const u8 msg[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Ctx ctx(EVP_PKEY_CTX_new(card_key(2), nullptr), EVP_PKEY_CTX_free);
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
    u8 enc[512];
    // Goes in as the room in enc and comes out as the length of the block, which the decipher
    // calls below pass on.
    size_t enc_len = sizeof enc;
    ASSERT_EQ(EVP_PKEY_encrypt(ctx.get(), enc, &enc_len, msg, sizeof msg), 1);
    u8 out[512];
    int n = sc_pkcs15_decipher(p15, object(0x100, 1), 0x02, enc, enc_len, out, sizeof out);
    // The result is the length of the message, 10, not that of the block: the padding is already
    // gone.
    ASSERT_EQ(n, 10);
    EXPECT_EQ(memcmp(out, msg, 10), 0);
    // The signing key may not decipher; a block of the wrong size never reaches the card.
    EXPECT_EQ(sc_pkcs15_decipher(p15, object(0x100, 0), 0x02, enc, enc_len, out, 512), -1209);
    EXPECT_EQ(sc_pkcs15_decipher(p15, object(0x100, 1), 0x02, enc, enc_len - 1, out, 512), -1205);
}
