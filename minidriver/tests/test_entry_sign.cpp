// CardSignData and CardRSADecrypt on a real virtual card: signatures checked with OpenSSL
// against the card's keys, the hash code chosen from aiHashAlg or the padding information, the
// request checks in their order, and no card traffic for refused or size-only requests.
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "key_usage.h"
#include "log_lines.h"
#include "sim_fixture.h"
#include "testing/certificates.h"

using vxtest::RsaRaw;
using vxtest::RsaRecover;

namespace romini_test {
namespace {

// Signs and decrypts through the host interface and compares the outcome with the same RSA
// operations done in software. The interface carries signatures and ciphertext least significant
// byte first while OpenSSL wants the opposite, so the tests turn blocks round on the way in or
// out. A test builds a valid request with Request, changes the fields it is about and makes the
// call; Sign also takes care of the returned host block. The refusal tables stack faults in one
// request and use the log and the recorded card commands to show which check stopped it and that
// the card was not reached. The decryption fixture builds on the signing one and shares its setup.
Bytes Reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

// The DigestInfo OID arc and hash length a recovered PKCS #1 block must end with.
struct HashCase {
    // Given as aiHashAlg on the first of the two routes; on the other that field is 0 and the name
    // below selects the hash.
    ALG_ID alg;
    const WCHAR* name;
    const char* openssl;  // null: checked through the recovered block only
    Bytes oidTail;        // last bytes of the algorithm OID
    size_t hashLength;
};

// The MD rows differ only in the last OID byte, and so do the SHA-2 rows, so the whole tail has to
// be matched to tell them apart.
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
        // Must follow the PIN check, whose own command would otherwise be counted by the tests
        // that expect no commands or exactly three.
        card->resetCounts();
    }

    // The request borrows the buffer, so data must outlive it and must not be resized in between.
    // Members not set here stay zero, which means no flags, no padding information and no output
    // block.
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
            // A failed call must leave no block behind, so there is nothing to free; the caller's
            // signature is left as it was.
            EXPECT_EQ(info->pbSignedData, nullptr);
        }
        return rc;
    }
    // The hash in the block the signature recovers to, after the DigestInfo header.
    static bool BlockCarries(const Bytes& block, const HashCase& h, const Bytes& hash) {
        // Must come first: the comparison below reads hash.size() bytes back from the end of the
        // block and would run past a shorter one.
        if (block.size() < hash.size() + h.oidTail.size()) return false;
        // The hash is the last thing in the block, so both are compared from the back and the
        // padding length need not be known.
        if (!std::equal(hash.rbegin(), hash.rend(), block.rbegin())) return false;
        auto it = std::search(block.begin(), block.end(), h.oidTail.begin(), h.oidTail.end());
        // 00 01 opens a PKCS #1 signature block; an encryption block would start with 00 02.
        return it != block.end() && block[0] == 0x00 && block[1] == 0x01;
    }
    static bool OpenSslVerifies(EVP_PKEY* key, const char* md, const Bytes& hash,
                                const Bytes& sig) {
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
            EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
        // The order matters: the context must be initialised for verifying before padding and
        // digest can be set, and && stops at the first failure. A bad signature gives 0 and an
        // error may give a negative value, so only 1 counts as success.
        return EVP_PKEY_verify_init(ctx.get()) == 1 &&
               EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
               EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_get_digestbyname(md)) == 1 &&
               EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), hash.data(), hash.size()) == 1;
    }
};

TEST_F(RominiSign, EveryHashByAlgorithmAndByPaddingName) {
    for (const HashCase& h : kHashes) {
        for (bool byName : {false, true}) {
            // The card signs a finished hash, so filler bytes of the right length will do and no
            // message has to be hashed.
            Bytes hash(h.hashLength, 0xA5), sig;
            CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, byName ? 0 : h.alg, &hash);
            // Declared outside the if because the request keeps a pointer to it until Sign has
            // run.
            BCRYPT_PKCS1_PADDING_INFO pad = {h.name};
            if (byName) {
                info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
                info.dwPaddingType = CARD_PADDING_PKCS1;
                info.pPaddingInfo = &pad;
            }
            ASSERT_EQ(Sign(&info, &sig), kOk);
            // A 1024-bit key gives 1024 / 8 = 128 bytes, whatever the hash length.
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
    // Asks for PSS although the algorithm is set. If this were followed, the block would have
    // another form and the PKCS #1 verification below would fail.
    info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
    info.dwPaddingType = CARD_PADDING_PSS;
    info.pPaddingInfo = &info;  // never read
    ASSERT_EQ(Sign(&info, &sig), kOk);
    EXPECT_TRUE(OpenSslVerifies(Key(0), "SHA256", hash, sig));
}

TEST_F(RominiSign, PaddingNoneSendsTheBlockUnchanged) {
    Bytes block(128, 0x33);
    // Raw RSA takes a number smaller than the modulus, which a leading zero byte guarantees for a
    // full 128-byte block.
    block[0] = 0x00;
    Bytes sig;
    // No hash name, so there is no DigestInfo header to put in front of the data.
    BCRYPT_PKCS1_PADDING_INFO pad = {nullptr};
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, 0, &block);
    info.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
    info.dwPaddingType = CARD_PADDING_NONE;
    info.pPaddingInfo = &pad;
    ASSERT_EQ(Sign(&info, &sig), kOk);
    // The input is compared in the order it was given, while Sign has already reversed the output:
    // the data goes in most significant byte first and the signature comes out the other way
    // round.
    EXPECT_EQ(sig, RsaRaw(Key(0), block));
}

TEST_F(RominiSign, KeyExchangeContainersSignToo) {
    for (BYTE container : {1, 2}) {
        Bytes hash(20, 0x42), sig;
        CARD_SIGNING_INFO info = Request(container, AT_KEYEXCHANGE, CALG_SHA1, &hash);
        ASSERT_EQ(Sign(&info, &sig), kOk);
        // Verifying with the key of the same container shows that the index selects the key; a
        // signature by another container's key would fail.
        EXPECT_TRUE(OpenSslVerifies(Key(container), "SHA1", hash, sig));
    }
}

TEST_F(RominiSign, BufferSizeOnlyUsesNoCard) {
    const size_t live = HostAllocator::LiveBlocks();
    Bytes hash(20, 0);
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, 0, &hash);
    // The algorithm is 0 and no padding information is given, so the size has to follow from the
    // key alone: 128 bytes, with no block allocated.
    info.dwSigningFlags = CARD_BUFFER_SIZE_ONLY;
    ASSERT_EQ(CardSignData(Data(), &info), kOk);
    EXPECT_EQ(info.cbSignedData, 128u);
    EXPECT_EQ(info.pbSignedData, nullptr);
    EXPECT_TRUE(Commands().empty());
    EXPECT_EQ(HostAllocator::LiveBlocks(), live);
}

// Case i breaks its own field and, before it, those of every later case: the refusal must name
// case i's field, which only holds when the checks run in this order.
TEST_F(RominiSign, RefusalsInOrderWithoutCardTraffic) {
    struct Case {
        const char* what;
        void (*change)(CARD_SIGNING_INFO&);
        DWORD expected;
        const char* line;
    };
    // Static so that the lambda below can use its address without a capture; a capturing lambda
    // would not convert to the function pointer in Case.
    static BCRYPT_PKCS1_PADDING_INFO lowerCase = {VX_W("sha256")};
    const Case cases[] = {
        {"version", [](CARD_SIGNING_INFO& i) { i.dwVersion = 3; }, kRevisionMismatch,
         "Invalid parameter [pInfo->dwVersion][0x3]"},
        {"data", [](CARD_SIGNING_INFO& i) { i.pbData = nullptr; }, kInvalidParameter,
         "Invalid parameter [pInfo->pbData]"},
        {"container", [](CARD_SIGNING_INFO& i) { i.bContainerIndex = 3; }, kNoKeyContainer,
         "Invalid parameter [pInfo->bContainerIndex]"},
        {"key spec", [](CARD_SIGNING_INFO& i) { i.dwKeySpec = 3; }, kInvalidParameter,
         "Invalid parameter [pInfo->dwKeySpec]"},
        {"flags", [](CARD_SIGNING_INFO& i) { i.dwSigningFlags = 0xFFFFFFFF; }, kInvalidParameter,
         "Invalid parameter [pInfo->dwSigningFlags]"},
        {"no fitting key", [](CARD_SIGNING_INFO& i) { i.dwKeySpec = AT_KEYEXCHANGE; }, kUnexpected,
         "Error getting iKeyIndex..."},
        {"hash all ones", [](CARD_SIGNING_INFO& i) { i.aiHashAlg = 0xFFFFFFFF; }, kInvalidParameter,
         "Invalid parameter [pInfo->aiHashAlg][0xFFFFFFFF]"},
        {"HMAC",
         [](CARD_SIGNING_INFO& i) {
             i.aiHashAlg = 0x8009;
             // The two later cases have already asked for padding information by the time this one
             // is applied, so flags and padding type are cleared again. The logged 32777 is 0x8009
             // in decimal.
             i.dwSigningFlags = 0;
             i.dwPaddingType = 0;
         },
         kUnsupported, "[pInfo->pPaddingInfo] unsupported...[32777][0]"},
        {"null padding",
         [](CARD_SIGNING_INFO& i) {
             // With algorithm 0 the padding information has to decide. The null pointer replaces
             // the one that the lower-case case has just set.
             i.aiHashAlg = 0;
             i.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
             i.pPaddingInfo = nullptr;
         },
         kInvalidParameter, "Invalid parameter [pInfo->pPaddingInfo]"},
        {"lower-case name",
         [](CARD_SIGNING_INFO& i) {
             i.aiHashAlg = 0;
             i.dwSigningFlags = CARD_PADDING_INFO_PRESENT;
             i.dwPaddingType = CARD_PADDING_PKCS1;
             // The spelling "SHA256" is accepted in kHashes, so this refusal shows that hash names
             // are compared with their case.
             i.pPaddingInfo = &lowerCase;
         },
         kUnsupported, "[PkcsPadInfo->pszAlgId] unsupported..."},
        {"too long for the block", [](CARD_SIGNING_INFO& i) { i.cbData = 128 - 19 - 2; },
         kInvalidParameter, "Invalid parameter [pInfo->cbData][107]"},
    };
    env.EnableLog();
    // Large enough for the longest claimed length. In the last case 107 data bytes and the 19-byte
    // SHA-256 header leave 128 - 126 = 2 bytes, but PKCS #1 padding needs at least 11.
    Bytes data(128, 0x01);
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &data);
        // A SHA-256 hash has 32 bytes, so the request is valid until the changes are applied.
        info.cbData = 32;
        // Runs backwards so that case i is applied last. For the HMAC case, i = 7 of 11, the order
        // is 10, 9, 8, 7, and its own algorithm and flags replace those of the padding cases.
        for (size_t j = n; j-- > i;)
            cases[j].change(info);
        env.ClearLog();
        Bytes sig;
        const Case& c = cases[i];
        EXPECT_EQ(Sign(&info, &sig), c.expected) << c.what;
        const Refusal r = LastRefusal(env);
        EXPECT_EQ(r.error, std::string("CardSignData()|") + c.line) << c.what;
        EXPECT_EQ(r.exit, ExitLine("CardSignData()", c.expected)) << c.what;
        // Holds for the late length check too, so the whole request is judged before the first
        // command is sent.
        EXPECT_TRUE(Commands().empty()) << c.what;
    }
    EXPECT_EQ(CardSignData(Data(), nullptr), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardSignData()|Invalid parameter [pInfo]");
    // Both pointers are null and the card data is named, so that check comes before the one on
    // pInfo.
    EXPECT_EQ(CardSignData(nullptr, nullptr), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardSignData()|Invalid parameter [pCardData]");
}

// Whatever makes the card work fail, the host sees SCARD_E_UNEXPECTED; the command layer's own
// code goes to the log only.
TEST_F(RominiSign, EveryFailureOfTheCardWorkIsUnexpected) {
    BYTE bKey = 0;
    ASSERT_EQ(GetKeyIndexByUsage(Data(), 0, AT_SIGNATURE, &bKey), 0u);
    // A reference into the module's live key table: the first two cases damage the entry that the
    // signing call will use, and the saved copy puts it back.
    MD_PRKEY& key = Md()->aPrKeys[bKey];
    const MD_PRKEY saved = key;
    struct Case {
        const char* what;
        std::function<void()> spoil;
        DWORD inner;
    };
    // The order matters. Restoring the key undoes only the first two cases; the reset and the
    // removal last, so removal has to come at the end.
    const Case cases[] = {
        {"key without a path",
         [&] {
             key.pbPath = nullptr;
             key.cbPath = 0;
         },
         kInvalidParameter},
        {"modulus length 0", [&] { key.dwModulusBits = 0; }, kInvalidParameter},
        {"card refuses the operation", [&] { card->reset(); }, kUnexpected},
        {"card gone", [&] { platform::remove_virtual_card(reader->Name()); },
         (DWORD)SCARD_W_REMOVED_CARD},
    };
    env.EnableLog();
    // Taken once before the loop, so a block leaked by any case shows in its own check and in
    // those after it.
    const size_t live = HostAllocator::LiveBlocks();
    for (const Case& c : cases) {
        c.spoil();
        env.ClearLog();
        Bytes hash(32, 0x5A), sig;
        CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &hash);
        EXPECT_EQ(Sign(&info, &sig), kUnexpected) << c.what;
        char line[64];
        // The inner code is expected in the log while the call itself returns kUnexpected. The
        // cast is there because %X takes an unsigned int, which DWORD need not be.
        std::snprintf(line, sizeof line, "CardSignData()|CardOSSignData Failed [0x%X]",
                      (unsigned)c.inner);
        const Refusal r = LastRefusal(env);
        EXPECT_EQ(r.error, line) << c.what;
        EXPECT_EQ(r.exit, ExitLine("CardSignData()", kUnexpected)) << c.what;
        EXPECT_EQ(HostAllocator::LiveBlocks(), live) << c.what;
        key = saved;
    }
}

TEST_F(RominiSign, ApdusPerSignature) {
    Bytes hash(32, 0x5A), sig;
    CARD_SIGNING_INFO info = Request(0, AT_SIGNATURE, CALG_SHA_256, &hash);
    ASSERT_EQ(Sign(&info, &sig), kOk);
    ASSERT_EQ(Commands().size(), 3u);  // SELECT, MSE, PSO
    // Byte 1 of a command is its instruction code, after the class byte. No PIN command appears,
    // as the PIN was verified in SetUp.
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
    // The failure comes only once the card is at work, so a size or block prepared before that has
    // to be taken back.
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
        // The call with a null output only asks for the size; the next one encrypts. The checks
        // are not fatal ones because GoogleTest allows those only in functions returning void.
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), nullptr, &len, message.data(), message.size()), 1);
        Bytes out(len);
        EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, message.data(), message.size()), 1);
        return out;
    }
    // Hides the signing fixture's Request. The buffer is both input and output, since
    // CardRSADecrypt writes its result over pbData.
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
        // OpenSSL gives the ciphertext most significant byte first and the card module expects the
        // reverse.
        Bytes data = Reversed(Encrypt(container, message));
        CARD_RSA_DECRYPT_INFO info = Request(container, &data);
        ASSERT_EQ(CardRSADecrypt(Data(), &info), kOk);
        // Now the decrypted block, as the call replaced the ciphertext in place.
        const Bytes block = Reversed(data);
        ASSERT_EQ(block.size(), 128u);
        EXPECT_EQ(block[0], 0x00);
        EXPECT_EQ(block[1], 0x02);
        // The padding is still there for the host to remove. Its middle bytes are random, so only
        // the ends can be compared: 00 02 in front, then the 00 separator and the eight message
        // bytes, nine in all, at the back.
        EXPECT_EQ(Bytes(block.end() - 9, block.end()), Hex("00 01 02 03 04 05 06 07 08"));
    }
}

// Case i breaks its own field and, before it, those of every later case.
TEST_F(RominiDecrypt, RefusalsLeaveTheDataAlone) {
    struct Case {
        const char* what;
        void (*change)(CARD_RSA_DECRYPT_INFO&);
        DWORD expected;
        const char* line;
    };
    // Both container cases expect kUnexpected from the key lookup, where signing reports a bad
    // index as kNoKeyContainer. Container 0 exists but has no key for decryption.
    const Case cases[] = {
        {"version", [](CARD_RSA_DECRYPT_INFO& i) { i.dwVersion = 0; }, kRevisionMismatch,
         "Invalid parameter [pInfo->dwVersion]"},
        {"signature key", [](CARD_RSA_DECRYPT_INFO& i) { i.dwKeySpec = AT_SIGNATURE; },
         kInvalidParameter, "Invalid parameter [pInfo->dwKeySpec]"},
        {"data", [](CARD_RSA_DECRYPT_INFO& i) { i.pbData = nullptr; }, kInvalidParameter,
         "Invalid parameter [pInfo->pbData]"},
        {"signing container", [](CARD_RSA_DECRYPT_INFO& i) { i.bContainerIndex = 0; }, kUnexpected,
         "Error getting iKeyIndex..."},
        {"container", [](CARD_RSA_DECRYPT_INFO& i) { i.bContainerIndex = 3; }, kUnexpected,
         "Error getting iKeyIndex..."},
        {"short", [](CARD_RSA_DECRYPT_INFO& i) { i.cbData = 127; }, kInvalidParameter,
         "Invalid parameter [pInfo->cbData][127]"},
    };
    env.EnableLog();
    // Encrypted once and copied for each case, because the random padding would give a different
    // ciphertext every time.
    const Bytes original = Reversed(Encrypt(1, Hex("AA")));
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        Bytes data = original;
        CARD_RSA_DECRYPT_INFO info = Request(1, &data);
        // Backwards again: the case with container 0 is applied after the one with container 3 and
        // so replaces its index.
        for (size_t j = n; j-- > i;)
            cases[j].change(info);
        env.ClearLog();
        const Case& c = cases[i];
        EXPECT_EQ(CardRSADecrypt(Data(), &info), c.expected) << c.what;
        const Refusal r = LastRefusal(env);
        EXPECT_EQ(r.error, std::string("CardRSADecrypt()|") + c.line) << c.what;
        EXPECT_EQ(r.exit, ExitLine("CardRSADecrypt()", c.expected)) << c.what;
        // Compares the buffer itself, not info.pbData, which some cases have set to null. A
        // refused request must not have touched it.
        EXPECT_EQ(data, original) << c.what;
        EXPECT_TRUE(Commands().empty()) << c.what;
    }
    EXPECT_EQ(CardRSADecrypt(Data(), nullptr), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardRSADecrypt()|Invalid parameter [pInfo]");
    EXPECT_EQ(CardRSADecrypt(nullptr, nullptr), kInvalidParameter);
}

}  // namespace
}  // namespace romini_test
