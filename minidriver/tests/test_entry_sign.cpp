// CardSignData and CardRSADecrypt on a real virtual card: signatures checked with OpenSSL
// against the card's keys, the hash code chosen from aiHashAlg or the padding information, the
// request checks in their order, and no card traffic for refused or size-only requests.
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>

#include "sim_fixture.h"
#include "testing/certificates.h"

using vxtest::RsaRaw;
using vxtest::RsaRecover;

namespace romini_test {
namespace {

Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

// The DigestInfo OID arc and hash length a recovered PKCS #1 block must end with.
struct HashCase {
    ALG_ID alg;
    const WCHAR* name;
    const char* openssl;  // null: checked through the recovered block only
    Bytes oidTail;        // last bytes of the algorithm OID
    size_t hashLength;
};

const HashCase kHashes[] = {
    {CALG_MD2, VX_W("MD2"), nullptr, Hex("2a 86 48 86 f7 0d 02 02"), 16},
    {CALG_MD4, VX_W("MD4"), nullptr, Hex("2a 86 48 86 f7 0d 02 04"), 16},
    {CALG_MD5, VX_W("MD5"), "MD5", Hex("2a 86 48 86 f7 0d 02 05"), 16},
    {CALG_SHA1, VX_W("SHA1"), "SHA1", Hex("2b 0e 03 02 1a"), 20},
    {CALG_SHA_256, VX_W("SHA256"), "SHA256", Hex("60 86 48 01 65 03 04 02 01"), 32},
    {CALG_SHA_384, VX_W("SHA384"), "SHA384", Hex("60 86 48 01 65 03 04 02 02"), 48},
    {CALG_SHA_512, VX_W("SHA512"), "SHA512", Hex("60 86 48 01 65 03 04 02 03"), 64},
};

class RominiSign : public EntryCardTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(VerifyUserPin("1234"), kOk);
        card->ResetCounters();
    }

    CARD_SIGNING_INFO Request(BYTE container, DWORD keySpec, ALG_ID alg, Bytes* data) {
        CARD_SIGNING_INFO info = {};
        info.dwVersion = 2;
        info.bContainerIndex = container;
        info.dwKeySpec = keySpec;
        info.aiHashAlg = alg;
        info.pbData = data->data();
        info.cbData = (DWORD)data->size();
        return info;
    }
    // Signs; on success returns the signature big-endian and frees the host block.
    DWORD Sign(CARD_SIGNING_INFO* info, Bytes* signature) {
        DWORD rc = CardSignData(Data(), info);
        if (rc == kOk) {
            *signature =
                Reversed(Bytes(info->pbSignedData, info->pbSignedData + info->cbSignedData));
            HostAllocator::Free(info->pbSignedData);
        } else {
            EXPECT_EQ(info->pbSignedData, nullptr);
        }
        return rc;
    }
    // The hash in the block the signature recovers to, after the DigestInfo header.
    static bool BlockCarries(const Bytes& block, const HashCase& h, const Bytes& hash) {
        if (block.size() < hash.size() + h.oidTail.size()) return false;
        if (!std::equal(hash.rbegin(), hash.rend(), block.rbegin())) return false;
        auto it = std::search(block.begin(), block.end(), h.oidTail.begin(), h.oidTail.end());
        return it != block.end() && block[0] == 0x00 && block[1] == 0x01;
    }
    static bool OpenSslVerifies(EVP_PKEY* key, const char* md, const Bytes& hash,
                                const Bytes& sig) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
        return EVP_PKEY_verify_init(ctx.get()) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(md)) == 1 &&
               EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), hash.data(), hash.size()) == 1;
    }
};

TEST_F(RominiSign, EveryHashByAlgorithmAndByPaddingName) {
    for (const HashCase& h : kHashes) {
        for (bool byName : {false, true}) {
            Bytes hash(h.hashLength, 0xA5), sig;
            CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, byName ? 0 : h.alg, &hash);
            BCRYPT_PKCS1_PADDING_INFO pad = {h.name};
            if (byName) {
                info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
                info.dwPaddingType = CARD_PADDING_PKCS1;
                info.pPaddingInfo = &pad;
            }
            ASSERT_EQ(Sign(&info, &sig), kOk);
            ASSERT_EQ(sig.size(), 128u);
            EXPECT_TRUE(BlockCarries(RsaRecover(Key(0), sig), h, hash)) << h.alg;
            if (h.openssl != nullptr) {
                EXPECT_TRUE(OpenSslVerifies(Key(0), h.openssl, hash, sig)) << h.openssl;
            }
        }
    }
}

TEST_F(RominiSign, KnownHashWinsOverPaddingInformation) {
    Bytes hash(32, 0x11), sig;
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &hash);
    info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
    info.dwPaddingType = CARD_PADDING_PSS;
    info.pPaddingInfo = &info;  // never read
    ASSERT_EQ(Sign(&info, &sig), kOk);
    EXPECT_TRUE(OpenSslVerifies(Key(0), "SHA256", hash, sig));
}

TEST_F(RominiSign, PaddingNoneSendsTheBlockUnchanged) {
    Bytes block(128, 0x33);
    block[0] = 0x00;
    Bytes sig;
    BCRYPT_PKCS1_PADDING_INFO pad = {nullptr};
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, 0, &block);
    info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
    info.dwPaddingType = CARD_PADDING_NONE;
    info.pPaddingInfo = &pad;
    ASSERT_EQ(Sign(&info, &sig), kOk);
    EXPECT_EQ(sig, RsaRaw(Key(0), block));
}

TEST_F(RominiSign, KeyExchangeContainersSignToo) {
    for (BYTE container : {1, 2}) {
        Bytes hash(20, 0x42), sig;
        CARD_SIGNING_INFO info = Request(container, AT_KEYEXCHANGE, CALG_SHA1, &hash);
        ASSERT_EQ(Sign(&info, &sig), kOk);
        EXPECT_TRUE(OpenSslVerifies(Key(container), "SHA1", hash, sig));
    }
}

TEST_F(RominiSign, BufferSizeOnlyUsesNoCard) {
    const size_t live = HostAllocator::LiveBlocks();
    Bytes hash(20, 0);
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, 0, &hash);
    info.dwSigningFlags = CARD_BUFFER_SIZE_ONLY;
    ASSERT_EQ(CardSignData(Data(), &info), kOk);
    EXPECT_EQ(info.cbSignedData, 128u);
    EXPECT_EQ(info.pbSignedData, nullptr);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(HostAllocator::LiveBlocks(), live);
}

TEST_F(RominiSign, RefusalsInOrderWithoutCardTraffic) {
    struct Case {
        const char* what;
        void (*change)(CARD_SIGNING_INFO&);
        DWORD expected;
    };
    static BCRYPT_PKCS1_PADDING_INFO lowerCase = {VX_W("sha256")};
    const Case cases[] = {
        {"version", [](CARD_SIGNING_INFO& i) { i.dwVersion = 3; }, kRevisionMismatch},
        {"data", [](CARD_SIGNING_INFO& i) { i.pbData = nullptr; }, kInvalidParameter},
        {"container", [](CARD_SIGNING_INFO& i) { i.bContainerIndex = 3; }, kNoKeyContainer},
        {"key spec", [](CARD_SIGNING_INFO& i) { i.dwKeySpec = 3; }, kInvalidParameter},
        {"flags", [](CARD_SIGNING_INFO& i) { i.dwSigningFlags = 0xFFFFFFFF; }, kInvalidParameter},
        {"no fitting key", [](CARD_SIGNING_INFO& i) { i.dwKeySpec = AT_KEYEXCHANGE; }, kUnexpected},
        {"hash all ones", [](CARD_SIGNING_INFO& i) { i.aiHashAlg = 0xFFFFFFFF; },
         kInvalidParameter},
        {"HMAC", [](CARD_SIGNING_INFO& i) { i.aiHashAlg = 0x8009; }, kUnsupported},
        {"null padding",
         [](CARD_SIGNING_INFO& i) {
             i.aiHashAlg = 0;
             i.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
         },
         kInvalidParameter},
        {"lower-case name",
         [](CARD_SIGNING_INFO& i) {
             i.aiHashAlg = 0;
             i.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
             i.dwPaddingType = CARD_PADDING_PKCS1;
             i.pPaddingInfo = &lowerCase;
         },
         kUnsupported},
        {"too long for the block", [](CARD_SIGNING_INFO& i) { i.cbData = 128 - 19 - 2; },
         kInvalidParameter},
    };
    Bytes data(128, 0x01);
    for (const Case& c : cases) {
        CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &data);
        info.cbData = 32;
        c.change(info);
        Bytes sig;
        EXPECT_EQ(Sign(&info, &sig), c.expected) << c.what;
        EXPECT_TRUE(Commands().empty()) << c.what;
    }
    EXPECT_EQ(CardSignData(Data(), nullptr), kInvalidParameter);
    EXPECT_EQ(CardSignData(nullptr, nullptr), kInvalidParameter);
}

TEST_F(RominiSign, ApdusPerSignature) {
    Bytes hash(32, 0x5A), sig;
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &hash);
    ASSERT_EQ(Sign(&info, &sig), kOk);
    ASSERT_EQ(Commands().size(), 3u);  // SELECT, MSE, PSO
    EXPECT_EQ(Commands()[0][1], 0xA4);
    EXPECT_EQ(Commands()[1][1], 0x22);
    EXPECT_EQ(Commands()[2][1], 0x2A);
}

TEST_F(RominiSign, CardFailureReleasesTheBlock) {
    const size_t live = HostAllocator::LiveBlocks();
    // A reset drops the verified PIN, so the card refuses the operation.
    card->reset();
    Bytes hash(32, 0x5A), sig;
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &hash);
    EXPECT_EQ(Sign(&info, &sig), kUnexpected);
    EXPECT_EQ(info.cbSignedData, 0u);
    EXPECT_EQ(HostAllocator::LiveBlocks(), live);
}

class RominiDecrypt : public RominiSign {
  protected:
    Bytes Encrypt(int container, const Bytes& message) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new(Key(container), nullptr), EVP_PKEY_CTX_free);
        size_t len = 0;
        EXPECT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 1);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, message.data(), message.size()), 1);
        Bytes out(len);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, message.data(), message.size()), 1);
        return out;
    }
    CARD_RSA_DECRYPT_INFO Request(BYTE container, Bytes* data) {
        CARD_RSA_DECRYPT_INFO info = {};
        info.dwVersion = 1;
        info.bContainerIndex = container;
        info.dwKeySpec = AT_KEYEXCHANGE;
        info.pbData = data->data();
        info.cbData = (DWORD)data->size();
        return info;
    }
};

TEST_F(RominiDecrypt, RawBlockComesBackReversed) {
    const Bytes message = Hex("01 02 03 04 05 06 07 08");
    for (BYTE container : {1, 2}) {
        Bytes data = Reversed(Encrypt(container, message));
        CARD_RSA_DECRYPT_INFO info = Request(container, &data);
        ASSERT_EQ(CardRSADecrypt(Data(), &info), kOk);
        const Bytes block = Reversed(data);
        ASSERT_EQ(block.size(), 128u);
        EXPECT_EQ(block[0], 0x00);
        EXPECT_EQ(block[1], 0x02);
        EXPECT_EQ(Bytes(block.end() - 9, block.end()), Hex("00 01 02 03 04 05 06 07 08"));
    }
}

TEST_F(RominiDecrypt, RefusalsLeaveTheDataAlone) {
    struct Case {
        const char* what;
        void (*change)(CARD_RSA_DECRYPT_INFO&);
        DWORD expected;
    };
    const Case cases[] = {
        {"version", [](CARD_RSA_DECRYPT_INFO& i) { i.dwVersion = 0; }, kRevisionMismatch},
        {"signature key", [](CARD_RSA_DECRYPT_INFO& i) { i.dwKeySpec = AT_SIGNATURE; },
         kInvalidParameter},
        {"data", [](CARD_RSA_DECRYPT_INFO& i) { i.pbData = nullptr; }, kInvalidParameter},
        {"signing container", [](CARD_RSA_DECRYPT_INFO& i) { i.bContainerIndex = 0; }, kUnexpected},
        {"container", [](CARD_RSA_DECRYPT_INFO& i) { i.bContainerIndex = 3; }, kUnexpected},
        {"short", [](CARD_RSA_DECRYPT_INFO& i) { i.cbData = 127; }, kInvalidParameter},
    };
    const Bytes original = Reversed(Encrypt(1, Hex("AA")));
    for (const Case& c : cases) {
        Bytes data = original;
        CARD_RSA_DECRYPT_INFO info = Request(1, &data);
        c.change(info);
        EXPECT_EQ(CardRSADecrypt(Data(), &info), c.expected) << c.what;
        EXPECT_EQ(data, original) << c.what;
        EXPECT_TRUE(Commands().empty()) << c.what;
    }
    EXPECT_EQ(CardRSADecrypt(Data(), nullptr), kInvalidParameter);
    EXPECT_EQ(CardRSADecrypt(nullptr, nullptr), kInvalidParameter);
}

}  // namespace
}  // namespace romini_test
