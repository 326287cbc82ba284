// Whole cards made by simcard's personalisation, loaded through the platform's WinSCard and an
// in-process virtual reader: the shapes the cards come in, PIN counters, signatures and
// decryptions checked with OpenSSL, the root store and the load's card traffic.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <string.h>

#include <algorithm>

#include "der_build.h"
#include "key_usage.h"
#include "md_context.h"
#include "simcard_fixture.h"
#include "testing/cards.h"

namespace romini_test {
namespace {

// Each test takes a simcard model, loads it and compares the record from Md() with what the
// profile asked for. Tests that use a key look up its index by container and usage, verify the PIN
// and then call the CardOS functions. The card object counts and keeps the commands sent, so a
// test resets the counts after Load when it wants the cost of a later step alone. Where a test
// deletes the context, it then checks that no host allocation is left.
const Bytes kSerial = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};

// The base of most cards here: two 1024-bit keys, the first for signing and the second for
// decryption, one CA certificate and the PIN 1234. Tests change single fields of it, so a change
// here moves many expected counts.
simcard::CardProfile SmallProfile() {
    return vxtest::testProfile({.labelled = false, .serial = kSerial});
}

// Returned by value, so a test can replace the ATR or a file without touching the card another
// test gets.
simcard::CardModel SmallCard() {
    return CachedCard("small", SmallProfile);
}

// Only the serial is replaced, which makes the card identifier predictable.
simcard::CardModel DemoCard() {
    return CachedCard("demo", [] {
        simcard::CardProfile p = vxtest::issuedProfile();
        p.serial = kSerial;
        return p;
    });
}

// The path must name a file of the model, as the result of find is used directly.
Bytes FileOf(const simcard::CardModel& model, const simcard::FilePath& path) {
    return model.find(path)->data;
}

// The public key of a certificate the record holds.
std::shared_ptr<EVP_PKEY> KeyOf(const MD_CERT& cert) {
    // d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a copy and the
    // record's pbCert stays put.
    const unsigned char* p = cert.pbCert;
    X509* x509 = d2i_X509(nullptr, &p, cert.cbCert);
    // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
    // next.
    EVP_PKEY* key = X509_get_pubkey(x509);
    X509_free(x509);
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

using RominiSimcard = SimcardTest;

TEST_F(RominiSimcard, TheDemoCardLoadsWithTheCostModelsTraffic) {
    simcard::CardModel model = DemoCard();
    ASSERT_EQ(Load(model), kOk);
    PMD_CARD_DATA md = Md();
    EXPECT_EQ(md->iCertCount, 2);
    EXPECT_EQ(md->iRootCount, 1);
    EXPECT_EQ(md->iPrKeyCount, 2);
    // A key's size is filed under its usage and the other field stays 0: container 0 signs,
    // container 1 exchanges keys.
    EXPECT_EQ(md->aCerts[0].dwSigKeyBits, 2048u);
    EXPECT_EQ(md->aCerts[0].dwKxKeyBits, 0u);
    EXPECT_EQ(md->aCerts[1].dwSigKeyBits, 0u);
    EXPECT_EQ(md->aCerts[1].dwKxKeyBits, 2048u);
    // The identifier has 16 bytes: the 6 of the serial, then 10 of FF.
    EXPECT_EQ(Bytes(md->abCardId, md->abCardId + 16), Cat({kSerial, Bytes(10, 0xFF)}));
    EXPECT_EQ(md->aPins[0].bPinRef, 0x01);

    // One GET DATA; per directory file a SELECT and ceil((L + 1) / 244) READ BINARY; per user
    // certificate a SELECT with one READ of 4 bytes, then a SELECT and ceil(L / 244) READs.
    size_t expected = 1;
    // The extra byte matters at the chunk border: a file of 243 bytes takes one READ, one of 244
    // bytes takes two.
    for (const auto& path :
         {simcard::layout::kDir, simcard::layout::kTokenInfo, simcard::layout::kOdf,
          simcard::layout::kAodf, simcard::layout::kCdf, simcard::layout::kPrkdf})
        expected += 1 + (FileOf(model, path).size() + 1 + 243) / 244;
    // The 3 stands for two SELECTs and the 4-byte READ, so a certificate of 1500 bytes costs 3 + 7
    // = 10 commands. CA certificates are missing from the sum because the load does not read them.
    for (int i = 0; i < md->iCertCount; ++i)
        expected += 3 + (md->aCerts[i].cbCert + 243) / 244;
    EXPECT_EQ(card->counts().commands, expected);

    EXPECT_EQ(host->Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
    EXPECT_EQ(HostAllocator::BadFrees(), 0u);
}

TEST_F(RominiSimcard, BothAtrsAreAccepted) {
    for (const Bytes& atr : {simcard::atrs::kCardOs12, simcard::atrs::kCardOs13}) {
        simcard::CardModel model = SmallCard();
        model.atr = atr;
        EXPECT_EQ(Load(model), kOk);
        EXPECT_EQ(host->Data().dwVersion, 6u);
    }
    // An ATR of the wrong length gives kInvalidParameter, not the kUnknownCard that an altered ATR
    // of an accepted length gives.
    simcard::CardModel setcos = SmallCard();
    setcos.atr = simcard::atrs::kSetCos;
    EXPECT_EQ(Load(setcos), kInvalidParameter);  // no accepted ATR has 22 bytes
}

// One row of the table below: how to make the card and what the record must hold after loading.
// The name both identifies the card to CachedCard and labels failures, so each row needs its own.
struct Shape {
    const char* name;
    std::function<simcard::CardProfile()> profile;
    int certs;
    int roots;
    int keys;
    BYTE pinReference;
};

TEST_F(RominiSimcard, CardsOfSeveralShapes) {
    const Shape shapes[] = {
        {"two user certificates and one CA", SmallProfile, 2, 1, 2, 0x01},
        {"only CA certificates",
         [] {
             simcard::CardProfile p = SmallProfile();
             // User certificates come with the keys, so clearing the keys brings both counts to 0,
             // while the PIN is still found.
             p.keys.clear();
             p.ca_count = 2;
             return p;
         },
         0, 2, 0, 0x01},
        {"zero padding after the directory entries",
         [] {
             simcard::CardProfile p = SmallProfile();
             // The counts must equal those of the unpadded card: zeros after the last entry are
             // neither an entry nor an error.
             p.directory_padding = 300;
             return p;
         },
         2, 1, 2, 0x01},
        {"administrator PIN first",
         [] {
             simcard::CardProfile p = SmallProfile();
             p.admin_pin = "87654321";
             return p;
         },
         2, 1, 2, 0x01},  // the SO PIN is skipped
        {"eight CA certificates",
         [] {
             simcard::CardProfile p = SmallProfile();
             // Eight is the most the record takes; the next test goes one past it.
             p.ca_count = 8;
             return p;
         },
         2, 8, 2, 0x01},
    };
    for (const Shape& shape : shapes) {
        ASSERT_EQ(Load(CachedCard(shape.name, shape.profile)), kOk) << shape.name;
        EXPECT_EQ(Md()->iCertCount, shape.certs) << shape.name;
        EXPECT_EQ(Md()->iRootCount, shape.roots) << shape.name;
        EXPECT_EQ(Md()->iPrKeyCount, shape.keys) << shape.name;
        EXPECT_EQ(Md()->aPins[0].bPinRef, shape.pinReference) << shape.name;
        // Deleting inside the loop gives each shape its own leak check, so a failure names the
        // card that caused it.
        EXPECT_EQ(host->Delete(), kOk);
        EXPECT_EQ(HostAllocator::LiveBlocks(), 0u) << shape.name;
    }
}

// A ninth CA certificate is skipped: the card still loads and serves its containers.
TEST_F(RominiSimcard, NineCaCertificatesLoadWithTheFirstEight) {
    ASSERT_EQ(Load(CachedCard("nine CA certificates",
                              [] {
                                  simcard::CardProfile p = SmallProfile();
                                  p.ca_count = 9;
                                  return p;
                              })),
              kOk);
    EXPECT_EQ(Md()->iRootCount, 8);
    EXPECT_EQ(Md()->iCertCount, 2);
    BYTE index = 0xEE;
    // The skipped CA must not shift the user containers: 0 still signs and 1 still exchanges keys.
    EXPECT_EQ(GetKeyIndexByUsage(&host->Data(), 0, AT_SIGNATURE, &index), kOk);
    EXPECT_EQ(GetKeyIndexByUsage(&host->Data(), 1, AT_KEYEXCHANGE, &index), kOk);
}

TEST_F(RominiSimcard, CardsThatDoNotLoad) {
    simcard::CardModel noAuthObjects = SmallCard();
    // The new ODF points to private keys (A0) and certificates (A4) but has no entry for
    // authentication objects (A8), so the load finds no PIN to record and fails.
    noAuthObjects.put_file(simcard::layout::kOdf,
                           Cat({Ctx(0xA0, {Seq({Octets(Hex("3F 00 50 15 44 02"))})}),
                                Ctx(0xA4, {Seq({Octets(Hex("3F 00 50 15 44 04"))})})}));
    EXPECT_EQ(Load(noAuthObjects), kUnexpected);
    // There is no Delete before this check: a failed load has to release what it had allocated by
    // itself.
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiSimcard, KeySizesOf1024To4096Bits) {
    ASSERT_EQ(Load(CachedCard("1024 2048 4096",
                              [] {
                                  using simcard::KeyUse;
                                  simcard::CardProfile p = vxtest::testProfile(
                                      {.keys = {KeyUse::Sign, KeyUse::Both, KeyUse::Decrypt},
                                       .labelled = false,
                                       .serial = kSerial});
                                  // The first key keeps the profile's 1024 bits, so the three
                                  // containers cover three sizes and three usages.
                                  p.keys[1].bits = 2048;
                                  p.keys[2].bits = 4096;
                                  return p;
                              })),
              kOk);
    ASSERT_EQ(Md()->iPrKeyCount, 3);
    EXPECT_EQ(Md()->aPrKeys[0].dwModulusBits, 1024u);
    EXPECT_EQ(Md()->aPrKeys[1].dwModulusBits, 2048u);
    EXPECT_EQ(Md()->aPrKeys[2].dwModulusBits, 4096u);
    EXPECT_EQ(Md()->aCerts[0].dwSigKeyBits, 1024u);
    EXPECT_EQ(Md()->aCerts[1].dwKxKeyBits, 2048u);  // a key for both: key exchange
    EXPECT_EQ(Md()->aCerts[2].dwKxKeyBits, 4096u);

    // The 4096-bit key signs through the extended form.
    ASSERT_EQ(VerifyPin("1234"), kOk);
    BYTE index = 0;
    ASSERT_EQ(GetKeyIndexByUsage(&host->Data(), 2, AT_KEYEXCHANGE, &index), kOk);
    Bytes hash(32, 0x42), signature(512);
    // The length goes in as the room in the buffer and comes back as the signature's size, here
    // 4096 / 8 = 512.
    DWORD cb = 512;
    EXPECT_EQ(CardOSSignData(&host->Data(), index, HASH_ALGO_SHA_256, AT_KEYEXCHANGE, 32,
                             hash.data(), &cb, signature.data()),
              kOk);
    EXPECT_EQ(cb, 512u);
}

TEST_F(RominiSimcard, A1500ByteCertificateIsReadIn244ByteChunks) {
    simcard::CardModel model = SmallCard();
    // The same file as the one written below, spelled as the full path from 3F 00 that the driver
    // selects.
    Bytes certPath = Hex("3F 00 50 15 55 01");
    Bytes cert(1500, 0x77);
    cert[0] = 0x30;
    cert[1] = 0x82;
    // The DER length 0x05D8 is 1496, which with the 4 header bytes makes 1500. The driver sizes
    // its buffer from this header; the filler after it need not parse for the load to succeed.
    cert[2] = 0x05;
    cert[3] = 0xD8;
    ASSERT_TRUE(model.put_file({0x5015, 0x5501}, cert));
    ASSERT_EQ(Load(model), kOk);
    EXPECT_EQ(Md()->aCerts[0].cbCert, 1500);
    EXPECT_EQ(Bytes(Md()->aCerts[0].pbCert, Md()->aCerts[0].pbCert + 1500), cert);
    // The header's 4 bytes are read again with the body: 6 * 244 + 36 = 1500.
    EXPECT_EQ(ReadsOf(card->sent(), certPath),
              std::vector<size_t>({4, 244, 244, 244, 244, 244, 244, 36}));
}

TEST_F(RominiSimcard, PinCountersAndBlocking) {
    ASSERT_EQ(Load(SmallCard()), kOk);
    DWORD attempts = 0;
    EXPECT_EQ(VerifyPin("1234", &attempts), kOk);
    // A remaining count is given only with a wrong PIN; success and a blocked PIN both report
    // kNoAttempts.
    EXPECT_EQ(attempts, kNoAttempts);
    EXPECT_EQ(VerifyPin("0000", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 2u);
    EXPECT_EQ(VerifyPin("0000", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
    DWORD last = VerifyPin("0000", &attempts);
    // The try that uses up the counter may be answered as a wrong PIN or as a blocked one, and
    // both are accepted.
    EXPECT_TRUE(last == kWrongChv || last == kChvBlocked);
    // Once blocked, even the right PIN is refused.
    EXPECT_EQ(VerifyPin("1234", &attempts), kChvBlocked);
    EXPECT_EQ(attempts, kNoAttempts);
}

TEST_F(RominiSimcard, PaddedAndGlobalPins) {
    ASSERT_EQ(Load(CachedCard("padded global PIN",
                              [] {
                                  simcard::CardProfile p = SmallProfile();
                                  p.pin_pad_char = 0xFF;
                                  p.pin_local = false;
                                  return p;
                              })),
              kOk);
    // A global PIN has no directory of its own, so its path is empty.
    EXPECT_EQ(Md()->aPins[0].cbPath, 0u);
    EXPECT_EQ(Md()->aPins[0].dwPinFlags & 0x20, 0x20u);
    card->resetCounts();
    EXPECT_EQ(VerifyPin("1234"), kOk);
    // With an empty path no SELECT goes before the VERIFY.
    ASSERT_EQ(card->counts().commands, 1u);
    // The reference is 01 and the length 08: four ASCII digits, then FF up to eight bytes.
    EXPECT_EQ(card->sent()[0], Hex("00 20 00 01 08 31 32 33 34 FF FF FF FF"));
}

TEST_F(RominiSimcard, AChangedPinIsTheOneThatVerifies) {
    ASSERT_EQ(Load(SmallCard()), kOk);
    const std::string old = "1234", next = "24680";
    DWORD attempts = 0;
    ASSERT_EQ(CardOSChangePIN(&host->Data(), (const BYTE*)old.data(), 4, (const BYTE*)next.data(),
                              5, &attempts),
              kOk);
    // The reset drops any PIN state left by the change, so the two checks below depend on the
    // stored PIN alone. The host then needs the new handle before it can reach the card.
    virtualCard->reset();
    host->Data().hScard = reader->Reconnect();
    EXPECT_EQ(VerifyPin(old, &attempts), kWrongChv);
    EXPECT_EQ(VerifyPin(next, &attempts), kOk);
}

TEST_F(RominiSimcard, SignaturesAndDecryptionsCheckedWithOpenSsl) {
    ASSERT_EQ(Load(SmallCard()), kOk);
    ASSERT_EQ(VerifyPin("1234"), kOk);

    // Container 0 signs: its key for AT_SIGNATURE, checked against its certificate.
    BYTE index = 0xFF;
    ASSERT_EQ(GetKeyIndexByUsage(&host->Data(), 0, AT_SIGNATURE, &index), kOk);
    const char message[] = "Vaultix";
    Bytes hash(20);
    // sizeof counts the terminating zero, so 8 bytes are hashed; the verification below must use
    // the same length.
    EVP_Digest(message, sizeof message, hash.data(), nullptr, EVP_sha1(), nullptr);
    Bytes signature(512);
    DWORD cb = 512;
    ASSERT_EQ(CardOSSignData(&host->Data(), index, HASH_ALGO_SHA1, AT_SIGNATURE, 20, hash.data(),
                             &cb, signature.data()),
              kOk);
    ASSERT_EQ(cb, 128u);
    // Cut to the 128 bytes written before reversing, or the unused tail of the 512-byte buffer
    // would end up in front.
    signature.resize(cb);
    // The driver returns signatures with the lowest byte first, as CryptoAPI does, while OpenSSL
    // expects the highest first.
    std::reverse(signature.begin(), signature.end());
    auto publicKey = KeyOf(Md()->aCerts[0]);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, publicKey.get());
    EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), signature.size(),
                               (const unsigned char*)message, sizeof message),
              1);
    EVP_MD_CTX_free(ctx);
    // The usage must match as well: a container with only a signature key has none for key
    // exchange.
    EXPECT_EQ(GetKeyIndexByUsage(&host->Data(), 0, AT_KEYEXCHANGE, &index), kNoKeyContainer);

    // Container 1 decrypts: OpenSSL encrypts to its certificate, the card returns the block.
    ASSERT_EQ(GetKeyIndexByUsage(&host->Data(), 1, AT_KEYEXCHANGE, &index), kOk);
    auto exchangeKey = KeyOf(Md()->aCerts[1]);
    EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new(exchangeKey.get(), nullptr);
    EVP_PKEY_encrypt_init(enc);
    EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING);
    Bytes cryptogram(128);
    size_t cbCryptogram = cryptogram.size();
    ASSERT_EQ(EVP_PKEY_encrypt(enc, cryptogram.data(), &cbCryptogram, (const unsigned char*)message,
                               sizeof message),
              1);
    EVP_PKEY_CTX_free(enc);
    Bytes plain(256);
    cb = 256;
    // Unlike the signature, the cryptogram and the plain block keep OpenSSL's byte order, so
    // nothing is reversed here.
    ASSERT_EQ(CardOSDecipherData(&host->Data(), index, AT_KEYEXCHANGE, 128, cryptogram.data(), &cb,
                                 plain.data()),
              kOk);
    ASSERT_EQ(cb, 128u);
    // The card function leaves the PKCS #1 padding in place: the block starts with 00 02 and the 8
    // message bytes fill positions 120 to 127.
    EXPECT_EQ(plain[0], 0x00);
    EXPECT_EQ(plain[1], 0x02);
    EXPECT_EQ(Bytes(plain.begin() + 128 - sizeof message, plain.begin() + 128),
              Bytes(message, message + sizeof message));
}

TEST_F(RominiSimcard, TheRootStoreReadsEachCaOnce) {
    ASSERT_EQ(Load(CachedCard("two CAs",
                              [] {
                                  simcard::CardProfile p = SmallProfile();
                                  p.ca_count = 2;
                                  return p;
                              })),
              kOk);
    ASSERT_EQ(Md()->iRootCount, 2);
    card->resetCounts();
    DWORD cb = 0;
    PBYTE pb = nullptr;
    ASSERT_EQ(CreateMSRoots(&host->Data(), &cb, &pb), kOk);
    // The exact cost depends on the certificate sizes, so this only shows that the first call went
    // to the card.
    EXPECT_GT(card->counts().commands, 4u);
    std::string path = env.Root() + "/msroots.p7b";
    WriteFile(path, std::string(pb, pb + cb));
    // Freed before the second call below stores a new buffer in the same pointer.
    HostAllocator::Free(pb);
    int status = -1;
    std::string printed =
        RunCommand("openssl pkcs7 -inform DER -print_certs -noout -in " + path, &status);
    EXPECT_EQ(status, 0);
    size_t subjects = 0;
    for (size_t at = printed.find("subject="); at != std::string::npos;
         at = printed.find("subject=", at + 1))
        ++subjects;
    EXPECT_EQ(subjects, 2u) << printed;

    card->resetCounts();
    ASSERT_EQ(CreateMSRoots(&host->Data(), &cb, &pb), kOk);
    HostAllocator::Free(pb);
    EXPECT_EQ(card->counts().commands, 0u);
}

TEST_F(RominiSimcard, AHandleChangeReadsTheCardAgain) {
    ASSERT_EQ(Load(SmallCard()), kOk);
    // Taken before the reset, as the cost that the reload has to match.
    size_t loadCost = card->counts().commands;
    card->resetCounts();
    host->Data().hScard = reader->Reconnect();
    // The check notices that the handle differs from the one the record was loaded with and
    // repeats the full load.
    EXPECT_EQ(CheckCardContext(&host->Data()), kOk);
    EXPECT_EQ(card->counts().commands, loadCost);
    // The reload replaces the old entries; adding to them would give 4.
    EXPECT_EQ(Md()->iCertCount, 2);
    EXPECT_EQ(host->Delete(), kOk);
    // The buffers of the first load must be gone too, not just those of the second.
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace romini_test
