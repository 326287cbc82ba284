// MANAGE SECURITY ENVIRONMENT and PERFORM SECURITY OPERATION: the exact commands for short and
// extended keys, the PKCS #1 block for every hash prefix, and the byte order of the answers.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <algorithm>

#include "cardos.h"
#include "der_build.h"
#include "scripted_fixture.h"
#include "testing/certificates.h"

using vxtest::CertAndKey;
using vxtest::RsaRaw;
using vxtest::TestCertificate;

namespace romini_test {
namespace {

const Bytes kKeyPath = Hex("3F 00 50 15 4B 01");
// This is the SELECT that comes before each key operation below: Lc 06 and then kKeyPath. The two
// constants have to change together.
const Bytes kSelectKey = Hex("00 A4 08 0C 06 3F 00 50 15 4B 01");

// The DigestInfo of a hash value, encoded by OpenSSL.
Bytes DigestInfo(int nid, const Bytes& hash) {
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* digest = nullptr;
    // The getter hands out pointers into sig, which stays the owner. X509_SIG_free releases all
    // three, so alg and digest must not be freed on their own.
    X509_SIG_getm(sig, &alg, &digest);
    // V_ASN1_NULL writes the explicit parameter 05 00 after the algorithm's OID. The prefixes in
    // the commands below contain it too, and without it the encoding would be two bytes shorter
    // and match none of them.
    X509_ALGOR_set0(alg, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(digest, hash.data(), (int)hash.size());
    // With a null target i2d only returns the length. The second call writes and moves its pointer
    // past the end, which is why it gets the copy p and not the vector's own pointer.
    int n = i2d_X509_SIG(sig, nullptr);
    Bytes out((size_t)n);
    unsigned char* p = out.data();
    i2d_X509_SIG(sig, &p);
    X509_SIG_free(sig);
    return out;
}

class RominiCardOsKey : public ScriptedCardTest {
  protected:
    // Every test, whatever it asserts besides: the card got exactly the scripted commands, in
    // order, and none of the script was left over.
    void TearDown() override { ExpectScriptFollowed(); }
    DWORD Sign(DWORD hash, DWORD keySpec, const Bytes& data, Bytes* signature) {
        // The buffer is larger than any modulus signed with here, and cb carries its capacity in
        // and the signature's length out. It is cut to that length only on kOk; after a failure it
        // keeps all 512 bytes.
        signature->assign(512, 0);
        DWORD cb = (DWORD)signature->size();
        DWORD rc = CardOSSignData(&host.Data(), 0, hash, keySpec, (DWORD)data.size(), data.data(),
                                  &cb, signature->data());
        if (rc == kOk) signature->resize(cb);
        return rc;
    }
};

TEST_F(RominiCardOsKey, SignsWithAShortCommandForA1024BitKey) {
    // The third argument, 0x02, is the key reference: it comes back as the last byte of the MANAGE
    // SECURITY ENVIRONMENT command, 83 01 02. The 1024 bits fix the block length at 128 bytes.
    record.AddKey({0x45}, 0x204, 0x02, 1024, kKeyPath);
    Bytes hash = Counting(20);
    // The prefix has 15 bytes and the hash 20, together 35. Of the 128 bytes, 128 - 3 - 35 = 90
    // are left for the padding that is counted below.
    Bytes block = Type1Block(128, Cat({Hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"), hash}));
    Bytes pso = Cat({Hex("00 2A 9E 9A 80"), block, Hex("80")});
    Bytes answer = Counting(128);
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B6 03 83 01 02"), Hex("90 00"))
        .Expect(pso, Ok(answer));
    Bytes signature;
    ASSERT_EQ(Sign(HASH_ALGO_SHA1, AT_SIGNATURE, hash, &signature), kOk);
    ExpectScriptFollowed();
    // 5 bytes of header, 128 of block and 1 of Le.
    EXPECT_EQ(pso.size(), 134u);
    // 00 01, 90 bytes FF, 00, the prefix and the hash.
    EXPECT_EQ(std::count(block.begin(), block.end(), 0xFF), 90);
    ASSERT_EQ(signature.size(), 128u);
    // The card answers with the most significant byte first, and CardOSSignData hands the
    // signature on reversed, in the little-endian order of CryptoAPI.
    EXPECT_EQ(signature, Bytes(answer.rbegin(), answer.rend()));
}

TEST_F(RominiCardOsKey, KeyExchangeSignsByDecipherWithThePaddingIndicator) {
    record.AddKey({0x45}, 0x002, 0x03, 1024, kKeyPath);
    Bytes data = Counting(128);
    // A key exchange key is set under template B8 instead of B6 and used with 80 86 instead of 9E
    // 9A. The data gains a leading 00, the padding indicator, so Lc is 0x81 = 129 while Le stays
    // at 0x80.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 03"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 81 00"), data, Hex("80")}), Ok(Counting(128)));
    Bytes signature;
    EXPECT_EQ(Sign(HASH_ALGO_NONE, AT_KEYEXCHANGE, data, &signature), kOk);
    ExpectScriptFollowed();
    EXPECT_EQ(card->Received().back().size(), 135u);
}

TEST_F(RominiCardOsKey, A2048BitKeyUsesTheExtendedForm) {
    record.AddKey({0x45}, 0x006, 0x04, 2048, kKeyPath);
    Bytes data = Counting(256);
    // 256 bytes do not fit in a one-byte Lc, so Lc becomes 00 01 00 and Le takes two bytes. With
    // the padding indicator Lc is 00 01 01 = 257, and Le is 01 01 as well. That differs from the
    // short form, where Le leaves the indicator out.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B6 03 83 01 04"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 9E 9A 00 01 00"), data, Hex("01 00")}), Ok(Counting(256)))
        .Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 04"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 00 01 01 00"), data, Hex("01 01")}), Ok(Counting(256)));
    Bytes signature;
    EXPECT_EQ(Sign(HASH_ALGO_NONE, AT_SIGNATURE, data, &signature), kOk);
    EXPECT_EQ(Sign(HASH_ALGO_NONE, AT_KEYEXCHANGE, data, &signature), kOk);
    ExpectScriptFollowed();
    // Entries 2 and 5 are the last commands of the two runs. They have 7 + 256 + 2 = 265 bytes,
    // and 7 + 1 + 256 + 2 = 266 with the indicator.
    EXPECT_EQ(card->Received()[2].size(), 265u);
    EXPECT_EQ(card->Received()[5].size(), 266u);
}

TEST_F(RominiCardOsKey, RefusalsBeforeAnyCommand) {
    record.AddKey({0x45}, 0x204, 0x02, 1024, kKeyPath);
    // The second key gets index 1. It is there only for its size, which is refused below.
    record.AddKey({0x46}, 0x204, 0x02, 8192, kKeyPath);
    Bytes data = Counting(128), signature(512);
    // cb is set anew for each call because it is also an output. The data and signature buffers
    // keep their full size whatever lengths are claimed, so a call that wrongly went ahead would
    // stay within them.
    auto sign = [&](BYTE key, DWORD hash, DWORD spec, DWORD cbData, DWORD cbSignature) {
        DWORD cb = cbSignature;
        return CardOSSignData(&host.Data(), key, hash, spec, cbData, data.data(), &cb,
                              signature.data());
    };
    // With the 19-byte SHA-256 prefix at most 128 - 19 - 3 bytes fit; without a prefix the
    // data fits up to 125 bytes, or is the whole block at exactly 128.
    EXPECT_EQ(sign(0, HASH_ALGO_SHA_256, AT_SIGNATURE, 107, 512), kInvalidParameter);
    // 126 and 127 are the two lengths in the gap: too long to pad, since 3 bytes are needed, and
    // too short to be the block itself.
    EXPECT_EQ(sign(0, HASH_ALGO_NONE, AT_SIGNATURE, 126, 512), kInvalidParameter);
    EXPECT_EQ(sign(0, HASH_ALGO_NONE, AT_SIGNATURE, 127, 512), kInvalidParameter);
    // 3 is neither AT_KEYEXCHANGE (1) nor AT_SIGNATURE (2).
    EXPECT_EQ(sign(0, HASH_ALGO_SHA1, 3, 20, 512), kInvalidParameter);
    // 127 is one byte less than the modulus. The size is checked up front, so a small buffer costs
    // no operation on the card.
    EXPECT_EQ(sign(0, HASH_ALGO_SHA1, AT_SIGNATURE, 20, 127), kInsufficientBuffer);
    EXPECT_EQ(sign(2, HASH_ALGO_SHA1, AT_SIGNATURE, 20, 512), kInvalidParameter);  // no key 2
    EXPECT_EQ(sign(1, HASH_ALGO_SHA1, AT_SIGNATURE, 20, 512), kInvalidParameter);  // 8192 bits
    DWORD cb = 512;
    EXPECT_EQ(CardOSSignData(&host.Data(), 0, HASH_ALGO_SHA1, AT_SIGNATURE, 20, nullptr, &cb,
                             signature.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSSignData(&host.Data(), 0, HASH_ALGO_SHA1, AT_SIGNATURE, 20, data.data(), &cb,
                             nullptr),
              kInvalidParameter);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(RominiCardOsKey, CardFailuresAndShortAnswers) {
    record.AddKey({0x45}, 0x204, 0x02, 1024, kKeyPath);
    Bytes hash = Counting(20), signature;
    // The script is extended before each call, and each call uses up its own part. A failed
    // selection keeps its own code, kFileNotFound, and nothing is sent after it.
    card->Expect(kSelectKey, Hex("6A 82"));
    EXPECT_EQ(Sign(HASH_ALGO_SHA1, AT_SIGNATURE, hash, &signature), kFileNotFound);
    // A refused MANAGE SECURITY ENVIRONMENT ends the call: no signature command follows, and the
    // status 6A 88 becomes kUnexpected.
    card->Expect(kSelectKey, Hex("90 00")).Expect(Hex("00 22 01 B6 03 83 01 02"), Hex("6A 88"));
    EXPECT_EQ(Sign(HASH_ALGO_SHA1, AT_SIGNATURE, hash, &signature), kUnexpected);
    // A signature shorter than the modulus is not handed on.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B6 03 83 01 02"), Hex("90 00"))
        .Expect(
            Cat({Hex("00 2A 9E 9A 80"),
                 Type1Block(128, Cat({Hex("30 21 30 09 06 05 2B 0E 03 02 1A 05 00 04 14"), hash})),
                 Hex("80")}),
            Ok(Counting(127)));
    EXPECT_EQ(Sign(HASH_ALGO_SHA1, AT_SIGNATURE, hash, &signature), kUnexpected);
    ExpectScriptFollowed();
}

// Every hash index puts OpenSSL's DigestInfo for that hash in front of the data.
TEST(RominiSignBlock, EachHashPrefixIsTheDigestInfoOfItsHash) {
    const struct {
        DWORD index;
        int nid;
        size_t hashLength;
    } hashes[] = {
        {HASH_ALGO_MD2, NID_md2, 16},        {HASH_ALGO_MD4, NID_md4, 16},
        {HASH_ALGO_MD5, NID_md5, 16},        {HASH_ALGO_SHA1, NID_sha1, 20},
        {HASH_ALGO_SHA_256, NID_sha256, 32}, {HASH_ALGO_SHA_384, NID_sha384, 48},
        {HASH_ALGO_SHA_512, NID_sha512, 64},
    };
    TempEnvironment env;
    // The card's lambda writes to this vector by reference, so it is declared before the card and
    // outlives it.
    Bytes lastBlock;
    auto card = std::make_shared<FunctionCard>(kAtr12, [&](const Bytes& apdu) {
        if (apdu[1] == 0x2A) {
            // The block lies between the 7 bytes of extended header and the 2 bytes of Le. These
            // offsets hold only for a signature with a 2048-bit key: a short command has 5 and 1,
            // and a decipher command has the indicator in front.
            lastBlock.assign(apdu.begin() + 7, apdu.end() - 2);
            return Ok(Counting(256));
        }
        return Hex("90 00");
    });
    // Reader, host and record build on one another in this order, and they are destroyed in the
    // reverse order at the end of the test.
    Reader reader(card);
    Host host(reader.Context(), reader.Card());
    Record record(host);
    record.AddKey({0x45}, 0x204, 0x02, 2048, kKeyPath);
    for (const auto& h : hashes) {
        Bytes hash = Counting(h.hashLength), signature(512);
        DWORD cb = 512;
        ASSERT_EQ(CardOSSignData(&host.Data(), 0, h.index, AT_SIGNATURE, (DWORD)hash.size(),
                                 hash.data(), &cb, signature.data()),
                  kOk);
        // The prefix comes from the index on one side and from OpenSSL's encoding on the other, so
        // a wrong byte in a prefix cannot cancel out. Comparing hex text makes a difference
        // readable in the failure message.
        EXPECT_EQ(ToHex(lastBlock), ToHex(Type1Block(256, DigestInfo(h.nid, hash)))) << h.nid;
    }
    // No prefix and data of the modulus length: the data is the block.
    Bytes data = Counting(256), signature(512);
    DWORD cb = 512;
    ASSERT_EQ(CardOSSignData(&host.Data(), 0, HASH_ALGO_NONE, AT_SIGNATURE, 256, data.data(), &cb,
                             signature.data()),
              kOk);
    EXPECT_EQ(lastBlock, data);
}

// A card that signs with a real key: OpenSSL verifies the result.
TEST(RominiSignBlock, ASha256SignatureVerifiesWithOpenSsl) {
    TempEnvironment env;
    const CertAndKey& key = TestCertificate(2048);
    auto card = std::make_shared<FunctionCard>(kAtr12, [&](const Bytes& apdu) {
        // Selecting the file and setting the key simply succeed; only PERFORM SECURITY OPERATION
        // needs the key.
        if (apdu[1] != 0x2A) return Hex("90 00");
        // The block arrives with its padding already in place, so the RSA operation has to take
        // its 256 bytes as they are. Padding it again would make the verification below fail.
        return Ok(RsaRaw(key.key.get(), Bytes(apdu.begin() + 7, apdu.end() - 2)));
    });
    Reader reader(card);
    Host host(reader.Context(), reader.Card());
    Record record(host);
    record.AddKey({0x45}, 0x204, 0x02, 2048, kKeyPath);

    const char message[] = "ROMINI signs this";
    Bytes hash(32);
    unsigned int cbHash = 0;
    // sizeof counts the terminating zero, so 18 bytes are hashed. The verification must use the
    // same length, or the digests differ.
    EVP_Digest(message, sizeof message, hash.data(), &cbHash, EVP_sha256(), nullptr);
    Bytes signature(512);
    DWORD cb = 512;
    ASSERT_EQ(CardOSSignData(&host.Data(), 0, HASH_ALGO_SHA_256, AT_SIGNATURE, 32, hash.data(), &cb,
                             signature.data()),
              kOk);
    ASSERT_EQ(cb, 256u);
    signature.resize(cb);
    std::reverse(signature.begin(), signature.end());  // the host's order back to the card's

    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No padding is chosen here because PKCS #1 v1.5 is OpenSSL's default for an RSA key, and that
    // is the padding CardOSSignData builds.
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key.key.get());
    // EVP_DigestVerify returns 1 for a valid signature and 0 or a negative value otherwise, so a
    // test for non-zero would also accept errors.
    EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), signature.size(),
                               (const unsigned char*)message, sizeof message),
              1);
    EVP_MD_CTX_free(ctx);
}

TEST_F(RominiCardOsKey, DecipherReturnsTheCardsAnswerAsItIs) {
    record.AddKey({0x45}, 0x002, 0x05, 1024, kKeyPath);
    Bytes cryptogram = Counting(128), answer = Counting(128);
    // Reversed, the answer differs from the cryptogram, so a call that merely echoed its input
    // would be noticed.
    std::reverse(answer.begin(), answer.end());
    // Both runs set the key under template B8. They differ in the last command only: Lc 81 with
    // the indicator 00 for AT_KEYEXCHANGE, Lc 80 without it for AT_SIGNATURE.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 81 00"), cryptogram, Hex("80")}), Ok(answer))
        .Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 80"), cryptogram, Hex("80")}), Ok(answer));
    Bytes plain(256);
    DWORD cb = 256;
    ASSERT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kOk);
    EXPECT_EQ(cb, 128u);
    // Unlike CardOSSignData, which reverses the signature, CardOSDecipherData keeps the card's
    // byte order. A caller that needs the other order has to turn the bytes itself.
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 128), answer);
    // A signature key spec sends no padding indicator.
    cb = 256;
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_SIGNATURE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kOk);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsKey, DecipherWithA2048BitKeyUsesTheExtendedForm) {
    record.AddKey({0x45}, 0x002, 0x05, 2048, kKeyPath);
    Bytes cryptogram = Counting(256);
    // Indicator and cryptogram make 257 bytes, hence 01 01 in Lc, and the same value is expected
    // in Le.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 00 01 01 00"), cryptogram, Hex("01 01")}), Ok(Counting(256)));
    Bytes plain(256);
    DWORD cb = 256;
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 256, cryptogram.data(), &cb,
                                 plain.data()),
              kOk);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsKey, DecipherRefusalsAndFailures) {
    record.AddKey({0x45}, 0x002, 0x05, 1024, kKeyPath);
    Bytes cryptogram = Counting(128), plain(256);
    DWORD cb = 256;
    // The input must be exactly as long as the modulus: 127 is refused for a 128-byte key. The
    // next two calls name a key the record lacks and pass no input.
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 127, cryptogram.data(), &cb,
                                 plain.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 1, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kInvalidParameter);
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 128, nullptr, &cb, plain.data()),
              kInvalidParameter);
    EXPECT_TRUE(card->Received().empty());

    // The script covers three calls of three, two and three commands: a full run, one refused when
    // the key is set, and one refused at the decipher command.
    card->Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 81 00"), cryptogram, Hex("80")}), Ok(Counting(128)))
        .Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("69 82"))
        .Expect(kSelectKey, Hex("90 00"))
        .Expect(Hex("00 22 01 B8 03 83 01 05"), Hex("90 00"))
        .Expect(Cat({Hex("00 2A 80 86 81 00"), cryptogram, Hex("80")}), Hex("69 85"));
    // The buffer is found too small only when the card has answered, so all three commands of the
    // run are spent. CardOSSignData refuses a small buffer before it sends anything.
    cb = 64;
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kInsufficientBuffer);
    // The full capacity is restored so that the next two calls can fail only because of the card's
    // status words.
    cb = 256;
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kUnexpected);
    EXPECT_EQ(CardOSDecipherData(&host.Data(), 0, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kUnexpected);
    ExpectScriptFollowed();
}

}  // namespace
}  // namespace romini_test
