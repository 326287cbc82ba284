// Key import: the key lands in a new key file, signs with the imported value, and both
// directory entries survive a fresh bind.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "card_fixture.h"
#include "init_fixture.h"
#include "key_args.h"
#include "cardlib/crypto.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15init.h"
#include "platform/win32.h"

using namespace cardlib_test;
namespace fs = std::filesystem;

namespace {

class KeyImportTest : public InitCardTest {
  protected:
    // Closes the binding and reads the card anew, so what a test finds afterwards comes from the
    // directory files and not from what the import left in memory. Object pointers taken before
    // the call belong to the old binding and must be looked up again. An ASSERT in this helper or
    // in expect_signs ends only the helper, not the test that called it.
    void rebind() {
        sc_pkcs15_unbind(p15);
        p15 = nullptr;
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    }
    // Signs a hash with the key object and checks it with the imported key.
    void expect_signs(const sc_pkcs15_object_t* key) {
        u8 hash[20] = {1, 2, 3}, sig[512];
        // The tests give the imported key this PIN's auth_id, so the PIN has to be verified before
        // the key is used.
        ASSERT_EQ(sc_pkcs15_verify_pin(p15, object(0x601), reinterpret_cast<const u8*>("1234"), 4),
                  0);
        // On success the result is the signature length: 128 bytes for the 1024-bit key.
        int n = sc_pkcs15_compute_signature(p15, key, 0x22, hash, 20, sig, sizeof sig);
        ASSERT_EQ(n, 128);
        // The check uses the key the import started from, not the public key object on the card,
        // so a card holding some other value would fail.
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new(rsa_key().get(), nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY_verify_init(ctx.get());
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING);
        // With the digest named, OpenSSL expects the hash wrapped in a SHA-1 DigestInfo inside the
        // padding; a signature over the bare 20 bytes would not verify.
        EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1());
        // Only 1 means a valid signature; a mismatch gives 0 and other errors a negative value.
        EXPECT_EQ(EVP_PKEY_verify(ctx.get(), sig, static_cast<size_t>(n), hash, 20), 1);
    }
};

}  // namespace

TEST_F(KeyImportTest, ImportedKeyIsListedAndSigns) {
    KeyArgs k(rsa_key().get());
    k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
    EXPECT_EQ(sc_pkcs15init_requires_restrictive_usage(p15, &k.args, 0), 0);
    ASSERT_EQ(sc_pkcs15init_store_private_key(p15, profile, &k.args, nullptr), 0);
    // The identifier is the SHA-1 of the modulus.
    u8 expected[20];
    // The test sets no identifier; the store call has written the derived one back into k.args.
    SHA1(k.args.rsa.modulus.data, k.args.rsa.modulus.len, expected);
    ASSERT_EQ(k.args.id.len, 20u);
    EXPECT_EQ(memcmp(k.args.id.value, expected, 20), 0);
    rebind();
    sc_pkcs15_object_t* keys[4];
    // Goes in as the room in keys and comes back as the number found.
    int count = 4;
    ASSERT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &k.args.id, keys, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(keys[0]->label, "Imported key");
    EXPECT_EQ(static_cast<sc_pkcs15_prkey_info_t*>(keys[0]->data)->modulus_length, 1024u);
    sc_pkcs15_object_t* pub = nullptr;
    EXPECT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &k.args.id, &pub), 0);
    // The demo card's two keys and the imported one.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x100, nullptr, 0), 3);
    expect_signs(keys[0]);
}

TEST_F(KeyImportTest, SplitKeyGivesASigningAndADecipheringKey) {
    KeyArgs k(rsa_key().get());
    k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
    ASSERT_EQ(sc_pkcs15init_store_split_key(p15, profile, &k.args, nullptr, nullptr), 0);
    rebind();
    sc_pkcs15_object_t* keys[4];
    int count = 4;
    ASSERT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &k.args.id, keys, &count), 0);
    ASSERT_EQ(count, 2);
    const auto usage = [&](int i) {
        return static_cast<sc_pkcs15_prkey_info_t*>(keys[i]->data)->usage;
    };
    // Both halves share one identifier, so they are told apart by their order: the signing key
    // first, the deciphering key second.
    EXPECT_EQ(usage(0) & SC_PKCS15_PRKEY_USAGE_DECRYPT, 0u);
    EXPECT_EQ(usage(1) & SC_PKCS15_PRKEY_USAGE_SIGN, 0u);
    expect_signs(keys[0]);
}

// A renewed import of a key already on the card is refused before anything is written, for a
// plain and for a split store, whether the identifier was given or derived from the modulus.
TEST_F(KeyImportTest, KeyWithAnIdentifierOnTheCardIsRefused) {
    KeyArgs k(rsa_key().get());
    k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
    ASSERT_EQ(sc_pkcs15init_store_private_key(p15, profile, &k.args, nullptr), 0);
    const int keys_before = sc_pkcs15_get_objects(p15, 0x100, nullptr, 0);
    // Each attempt takes fresh arguments, so that no identifier derived by an earlier call is
    // passed on as a given one.
    KeyArgs again(rsa_key().get());
    again.args.auth_id = k.args.auth_id;
    EXPECT_EQ(sc_pkcs15init_store_private_key(p15, profile, &again.args, nullptr),
              SC_ERROR_OBJECT_ALREADY_EXISTS);
    // The derived identifier is filled in even when the store is refused.
    EXPECT_EQ(memcmp(again.args.id.value, k.args.id.value, k.args.id.len), 0);
    KeyArgs split(rsa_key().get());
    split.args.auth_id = k.args.auth_id;
    EXPECT_EQ(sc_pkcs15init_store_split_key(p15, profile, &split.args, nullptr, nullptr),
              SC_ERROR_OBJECT_ALREADY_EXISTS);
    KeyArgs given(rsa_key().get());
    sc_pkcs15_format_id("45", &given.args.id);  // the demo card's signing key
    EXPECT_EQ(sc_pkcs15init_store_private_key(p15, profile, &given.args, nullptr),
              SC_ERROR_OBJECT_ALREADY_EXISTS);
    rebind();
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x100, nullptr, 0), keys_before);
    EXPECT_STREQ(sc_strerror(SC_ERROR_OBJECT_ALREADY_EXISTS), "Object already exists");
}
