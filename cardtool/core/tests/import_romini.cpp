// Imports that ROMINI must keep serving: a key whose iD (the SHA-1 of its modulus) starts with
// the one-byte iD of a key already on the demo card, and a CA certificate joining eight others.
// Every container, old and new, keeps its type and signs with its own key.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/sha.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cardtool/import.h"
#include "cardtool_test/import_cards.h"
#include "cardtool_test/romini_view.h"
#include "session_fixture.h"
#include "simcard/personalize.h"
#include "testing/cards.h"
#include "testing/certificates.h"
#include "testing/kit_profile.h"
#include "testing/pkcs12_files.h"

using namespace cardtool_test;
using namespace import_test;
namespace fs = std::filesystem;
namespace mk = vxtest;

namespace {

// The demo card as personalisation makes it: signing key 45 and decryption key 46, 2048 bits.
const simcard::CardModel& demoProfileCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p = vxtest::issuedProfile();
        p.serial = {1, 2, 3, 4, 5, 8};
        return simcard::build_card(p);
    }();
    return model;
}

// One 1024-bit signing key and a chain of eight CA certificates.
const simcard::CardModel& eightCaCard() {
    static const simcard::CardModel model =
        simcard::build_card(vxtest::testProfile({.keys = {simcard::KeyUse::Sign},
                                                 .labelled = false,
                                                 .caCount = 8,
                                                 .serial = {1, 2, 3, 4, 5, 9}}));
    return model;
}

mk::Pkey readKey(const std::string& name) {
    const std::string path = std::string(VAULTIX_SOURCE_DIR) + "/cardtool/core/tests/data/" + name;
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(path.c_str(), "r"), std::fclose);
    if (!f) return nullptr;
    return mk::Pkey(PEM_read_PrivateKey(f.get(), nullptr, nullptr, nullptr));
}

// The iD the import gives a key: the SHA-1 of its modulus.
Bytes importedId(EVP_PKEY* key) {
    const Bytes modulus = vxtest::RsaModulus(key);
    Bytes id(SHA_DIGEST_LENGTH);
    SHA1(modulus.data(), modulus.size(), id.data());
    return id;
}

const Bytes kDigest(SHA_DIGEST_LENGTH, 0x5C);

bool signsWithItsOwnKey(const ServedContainer& c) {
    return verifiesWithCertificate(c.certificate, kDigest, rominiSign(readerName(0), c, kDigest));
}

class ImportRominiTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(vxtest::install_kit_profile(tempRoot() / "kit", VAULTIX_SOURCE_DIR));
        files = tempRoot() / "import_romini";
        fs::create_directories(files);
    }

    // A PKCS#12 file of the key with a signing certificate issued by the outside CA, and the CA.
    std::string pkcs12Of(EVP_PKEY* key, const std::string& name) {
        mk::CertSpec spec;
        spec.commonName = name;
        spec.keyUsage = 0x80;  // digitalSignature
        const mk::Cert cert = mk::makeCert(key, spec, outsideCa(), outsideCaKey());
        const fs::path path = files / (name + ".p12");
        mk::writePkcs12(path, "secret", key, cert.get(), {outsideCa()}, mk::Pkcs12Cipher::Aes);
        return path.string();
    }

    int import(const std::string& path, const std::string& name) {
        cardtool::ImportFile loaded;
        const cardtool::ImportLoad load = cardtool::loadImportFile(path, "secret", loaded);
        EXPECT_TRUE(load.pinStage) << load.output.text();
        const cardtool::ImportResult r =
            cardtool::importFile(session.p15card(), loaded, name, "1234");
        EXPECT_GE(r.code, 0) << r.output.text();
        return r.code;
    }

    fs::path files;
};

struct FixedKey {
    const char* file;
    unsigned char idFirstByte;  // the first byte of the demo card key's iD it shares
};

class ImportFixedKeyTest : public ImportRominiTest,
                           public ::testing::WithParamInterface<FixedKey> {};

TEST_P(ImportFixedKeyTest, EveryContainerKeepsItsTypeAndSignsWithItsOwnKey) {
    ASSERT_GT(connectTo(demoProfileCard()).code, 0);
    const std::vector<ServedContainer> before = rominiContainers(readerName(0));
    ASSERT_EQ(before.size(), 2u);

    const mk::Pkey key = readKey(GetParam().file);
    ASSERT_TRUE(key);
    ASSERT_EQ(importedId(key.get())[0], GetParam().idFirstByte);
    ASSERT_GE(import(pkcs12Of(key.get(), "Fixed key"), "Fixed key"), 0);

    const std::vector<ServedContainer> after = rominiContainers(readerName(0));
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const ServedContainer& old : before) {
        const ServedContainer* now = servedFor(after, old.certificate);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->signature, old.signature) << "container " << old.index;
        EXPECT_TRUE(signsWithItsOwnKey(*now)) << "container " << old.index;
    }
    for (const ServedContainer& c : after) {
        if (servedFor(before, c.certificate)) continue;
        EXPECT_TRUE(c.signature) << "the imported container";
        EXPECT_TRUE(signsWithItsOwnKey(c)) << "the imported container";
    }
}

INSTANTIATE_TEST_SUITE_P(SharedFirstIdByte, ImportFixedKeyTest,
                         ::testing::Values(FixedKey{"rsa1024_id45.pem", 0x45},
                                           FixedKey{"rsa1024_id46.pem", 0x46}),
                         [](const ::testing::TestParamInfo<FixedKey>& info) {
                             char name[8];
                             std::snprintf(name, sizeof name, "Id%02X", info.param.idFirstByte);
                             return std::string(name);
                         });

TEST_F(ImportRominiTest, ANinthCaCertificateLeavesACardRominiServes) {
    ASSERT_GT(connectTo(eightCaCard()).code, 0);
    ASSERT_EQ(rominiAcquire(readerName(0)), 0u);
    const mk::Pkey key = mk::rsaKey(1024);
    ASSERT_GE(import(pkcs12Of(key.get(), "Ninth CA user"), "Ninth CA user"), 0);

    EXPECT_EQ(rominiAcquire(readerName(0)), 0u);
    const std::vector<ServedContainer> served = rominiContainers(readerName(0));
    ASSERT_EQ(served.size(), 2u);
    for (const ServedContainer& c : served)
        EXPECT_TRUE(signsWithItsOwnKey(c)) << "container " << c.index;
}

}  // namespace
