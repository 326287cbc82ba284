// MANAGE SECURITY ENVIRONMENT and PERFORM SECURITY OPERATION. Results are checked with
// OpenSSL against the key's public half: a signature verifies as PKCS #1 v1.5, a raw
// decipher inverts a raw public-key encryption.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include "card_fixture.h"

namespace simcard::test {
namespace {

// A deleter type without state, so that a context is freed on each way out of the helpers below.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// PKCS #1 v1.5 block type 1 around a SHA-256 DigestInfo, as the minidriver builds it.
Bytes signature_block(size_t n, const Bytes& digest) {
    // The closing 04 20 announces 32 bytes, so the digest must have exactly that length.
    const Bytes prefix = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    Bytes block(n, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    // For n = 128 the tail is 19 + 32 = 51 bytes, the 00 separator lands at index 76, and 74 bytes
    // of FF remain between it and the 00 01 at the front.
    const size_t tail = prefix.size() + digest.size();
    block[n - tail - 1] = 0x00;
    std::copy(prefix.begin(), prefix.end(), block.end() - static_cast<long>(tail));
    std::copy(digest.begin(), digest.end(), block.end() - static_cast<long>(digest.size()));
    return block;
}

// Takes the digest itself, not the message. The chain stops at the first call that fails, and the
// settings must follow the init call, which starts the operation they belong to.
bool verifies(const RsaKey& key, const Bytes& digest, const Bytes& signature) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    return EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                           digest.size()) == 1;
}

// Without padding OpenSSL needs a block exactly as long as the modulus and smaller in value.
// EXPECT is used because ASSERT cannot return from a function that has a result.
Bytes raw_encrypt(const RsaKey& key, const Bytes& block) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    size_t size = key.bytes();
    Bytes out(size);
    EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &size, block.data(), block.size()), 1);
    return out;
}

// Lc is a single byte, so the body may have at most 255 bytes; the longest here is 129 (81). The
// mask turns an Le of 256 into 00, which is how the short form writes 256.
std::string short_pso(const char* p1p2, const Bytes& body, size_t le) {
    char head[32];
    std::snprintf(head, sizeof head, "002A%s%02zX", p1p2, body.size());
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02zX", le & 0xFF);
    return head + to_hex(body) + tail;
}

// Cuts off the four digits of the status word. The response must have at least those four, or the
// length would wrap around.
Bytes data_of(const std::string& response) {
    return from_hex(response.substr(0, response.size() - 4)).value();
}

class SecurityCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        model = vxtest::demoCard();
        card = std::make_shared<VirtualCard>(model);
        tx(*card, "00A4080C025015");
    }
    // Reads the key from the test's own model, which stays usable because the card is built from
    // it without a move. Expected results therefore do not depend on the card's answers.
    const RsaKey& key(uint8_t reference) {
        return model.find({0x5015})->key_file(reference)->key.key;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its next
    // step.
    void verify_pin() { ASSERT_EQ(tx(*card, "002000810431323334"), "9000"); }

    CardModel model;
    std::shared_ptr<VirtualCard> card;
    const Bytes digest = Bytes(32, 0x5A);
};

TEST_F(SecurityCommands, SignatureNeedsThePinAndVerifies) {
    const Bytes block = signature_block(128, digest);
    tx(*card, "00A4080C0450155101");
    run_steps(*card, {
                         {"MSE signature template", "002201B6038301 01", "9000"},
                         {"PSO without the PIN", short_pso("9E9A", block, 128).c_str(), "6982"},
                     });
    // MSE is not repeated after this, so the chosen key must survive both the refused PSO and the
    // VERIFY.
    verify_pin();
    const std::string r = tx(*card, short_pso("9E9A", block, 128));
    ASSERT_EQ(sw_of(r), "9000");
    EXPECT_TRUE(verifies(key(1), digest, data_of(r)));
    // The extended form gives the same signature (RSA PKCS #1 v1.5 is deterministic).
    const std::string ext = tx(*card, "002A9E9A000080" + to_hex(block) + "0080");
    // Comparing whole responses checks the status word as well as the signature.
    EXPECT_EQ(ext, r);
}

TEST_F(SecurityCommands, DecipherReturnsTheRawBlock) {
    Bytes plain(128);
    RAND_bytes(plain.data(), 128);
    // A zero top byte keeps the random number below the modulus, as raw encryption requires.
    plain[0] = 0x00;
    const Bytes cryptogram = raw_encrypt(key(2), plain);
    verify_pin();
    // The padding indicator 00 goes before the cryptogram, so the body is 129 bytes. The answer is
    // still 128 bytes: the full block, with its leading 00 and nothing stripped.
    Bytes body = {0x00};
    body.insert(body.end(), cryptogram.begin(), cryptogram.end());
    EXPECT_EQ(tx(*card, "002241B803830102"), "9000");
    EXPECT_EQ(tx(*card, short_pso("8086", body, 128)), to_hex(plain) + "9000");
    // Extended form with Le = Lc, as the minidriver sends it for keys above 255 bytes.
    EXPECT_EQ(tx(*card, "002A8086000081" + to_hex(body) + "0081"), to_hex(plain) + "9000");
}

TEST_F(SecurityCommands, RefusalCases) {
    const Bytes block = signature_block(128, digest);
    Bytes too_large(128, 0xFF);
    Bytes indicator_01 = {0x01};
    indicator_01.insert(indicator_01.end(), block.begin(), block.end());
    Bytes decipher_body = {0x00};
    decipher_body.insert(decipher_body.end(), block.begin(), block.end());
    // The PIN is verified first so that 6982 cannot hide the refusals under test.
    verify_pin();
    // Order matters: the first PSO must run before an MSE succeeds. MSE accepts a key under either
    // template, and its permitted use is checked only by the PSO, which answers 6985. The decipher
    // body there is well formed, so the key is the reason. A block of 127 bytes fails on length
    // (6700), while 128 bytes of FF have the right length but too large a value (6A80).
    run_steps(
        *card,
        {
            {"PSO before any MSE", short_pso("9E9A", block, 128).c_str(), "6985"},
            {"MSE unknown key", "002201B603830109", "6A88"},
            {"MSE unknown template", "002201A403830101", "6A86"},
            {"MSE restore", "0022F3B603830101", "6A86"},
            {"MSE without key reference", "002201B603800110", "6A80"},
            {"MSE without data", "002201B6", "6700"},
            {"sign-only key chosen", "002201B803830101", "9000"},
            {"decipher with a sign-only key", short_pso("8086", decipher_body, 128).c_str(),
             "6985"},
            {"decrypt-only key for signing", "002201B603830102", "9000"},
            {"sign with a decrypt-only key", short_pso("9E9A", block, 128).c_str(), "6985"},
            {"signing key", "002201B603830101", "9000"},
            {"block one byte short",
             short_pso("9E9A", Bytes(block.begin() + 1, block.end()), 127).c_str(), "6700"},
            {"block not below the modulus", short_pso("9E9A", too_large, 128).c_str(), "6A80"},
            {"unknown operation", short_pso("8680", block, 128).c_str(), "6A86"},
            {"decipher key", "002201B803830102", "9000"},
            {"padding indicator not 00", short_pso("8086", indicator_01, 128).c_str(), "6A80"},
            {"decipher without data", "002A808600", "6700"},
        });
}

TEST_F(SecurityCommands, ResetForgetsPinAndEnvironment) {
    verify_pin();
    tx(*card, "002201B603830101");
    card->reset();
    tx(*card, "00A4080C025015");
    // Both the key choice and the PIN are gone, and 6985 shows that the missing environment is
    // reported first. Once MSE is repeated, the same command gives 6982 for the PIN.
    EXPECT_EQ(tx(*card, short_pso("9E9A", signature_block(128, digest), 128)), "6985");
    tx(*card, "002201B603830101");
    EXPECT_EQ(tx(*card, short_pso("9E9A", signature_block(128, digest), 128)), "6982");
}

}  // namespace
}  // namespace simcard::test
