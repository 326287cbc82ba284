// The certificate update through the core: a renewed certificate replaces the card's (ROMINI
// serves the new one), one for another key is refused, large certificates, the file and PIN
// messages, and the write sequence's failures with the key cache emptied.
#include <gtest/gtest.h>

#include <fstream>

#include "cardlib/errors.h"
#include "cardtool/cert_update.h"
#include "cardtool/error_texts.h"
#include "cardtool/key_deletion.h"
#include "cardtool_test/romini_view.h"
#include "delete_fixture.h"
#include "paragraphs.h"
#include "testing/certificates.h"

using namespace cardtool_test;
namespace fs = std::filesystem;

namespace {

// Returns the DER bytes of the certificate stored under the given hex ID. Empty means either that
// no certificate has that ID or that it could not be read, so a test that compares against the old
// bytes first has to know they were not empty.
std::vector<uint8_t> certOnCard(cardtool::CardSession& session, const char* idHex) {
    // The card is opened again before each lookup, and p15card() is fetched only after that, never
    // kept from before the call.
    session.openCard(session.readerIndex());
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id(idHex, &id);
    sc_pkcs15_object_t* obj = nullptr;
    if (sc_pkcs15_find_cert_by_id(session.p15card(), &id, &obj) != 0) return {};
    sc_pkcs15_cert_t* cert = nullptr;
    if (sc_pkcs15_read_certificate(session.p15card(),
                                   static_cast<sc_pkcs15_cert_info_t*>(obj->data), &cert) != 0)
        return {};
    // The bytes are copied out first because the free on the next line releases the buffer that
    // cert->data points to.
    std::vector<uint8_t> der(cert->data, cert->data + cert->data_len);
    sc_pkcs15_free_certificate(cert);
    return der;
}

// Connects the chain card for each test and provides a directory for the certificate files that
// the tests hand to load().
class CertUpdateTest : public WriteTest {
  protected:
    void SetUp() override {
        WriteTest::SetUp();
        dir = tempRoot() / "update";
        fs::create_directories(dir);
        ASSERT_GT(connectTo(chainCard().model).code, 0);
    }

    // A certificate for the named key of the chain card, issued by "Shared Root", padded.
    vxtest::Cert renewed(const char* keyName, size_t padding = 0) {
        // The old certificate and the renewed one share only the key: the common name gets a
        // suffix, and Shared Root signs whatever the original issuer was. A match therefore has to
        // come from the key. A key name the chain card lacks makes at() throw.
        vxtest::CertSpec spec;
        spec.commonName = std::string(keyName) + " (renewed)";
        spec.serial = 77;
        spec.keyUsage = 0xA0;
        spec.padding = padding;
        const ChainCard& c = chainCard();
        return vxtest::makeCert(c.keys.at(keyName).get(), spec, c.cas.at("Shared Root").get(),
                                c.keys.at("Shared Root").get());
    }
    // Returns the path as a string, so that writing the file and loading it fit into one
    // expression.
    std::string writeDer(const char* name, X509* cert) {
        vxtest::writeDer(dir / name, cert);
        return (dir / name).string();
    }

    fs::path dir;
};

TEST_F(CertUpdateTest, RenewedCertificateReplacesTheOldOneAndRominiServesIt) {
    // Taken before the CertUpdate is built, since certOnCard reopens the card and the update works
    // on the p15card() it is given.
    const std::vector<uint8_t> old = certOnCard(session, "46");
    ASSERT_FALSE(old.empty());
    const vxtest::Cert cert = renewed("Shared key A");
    const std::vector<unsigned char> der = vxtest::derOf(cert.get());

    cardtool::CertUpdate update(session.p15card());
    const cardtool::UpdateOutcome loaded = update.load(writeDer("renewed.cer", cert.get()));
    EXPECT_EQ(loaded.code, 0);
    // The label shown is the card's own for the old certificate, not the new common name, which
    // would read "Shared key A (renewed)".
    EXPECT_EQ(para(loaded.output),
              "The certificate file was loaded successfully.\nNow type in your PIN and press the "
              "Update button to replace the certificate labelled \"Shared key A\".");
    EXPECT_TRUE(loaded.pinStage);

    const cardtool::UpdateOutcome done = update.update("1234");
    EXPECT_EQ(done.code, 0) << done.output.text();
    EXPECT_EQ(para(done.output), "The certificate has been updated successfully.");
    EXPECT_TRUE(done.closeReadsClose);
    EXPECT_FALSE(done.clearPin);
    EXPECT_TRUE(keyCacheEmpty());

    // Looking under the same ID, 46, shows that the new certificate took over the old one's
    // identifier, byte for byte.
    EXPECT_EQ(certOnCard(session, "46"), der);
    const RominiView romini = rominiView(readerName(0));
    ASSERT_TRUE(romini.ok);
    // Both checks are needed: finding the new certificate alone would also hold if it had been
    // added beside the old one.
    EXPECT_TRUE(contains(romini.containers, std::vector<uint8_t>(der.begin(), der.end())));
    EXPECT_FALSE(contains(romini.containers, old));
}

TEST_F(CertUpdateTest, CertificateOver3000BytesReplacesTheOldOne) {
    const vxtest::Cert cert = renewed("Lonely key", 5000);
    const std::vector<unsigned char> der = vxtest::derOf(cert.get());
    // Makes sure the padding really reached the encoding; otherwise the test could pass with a
    // small certificate.
    ASSERT_GT(der.size(), 5000u);
    cardtool::CertUpdate update(session.p15card());
    ASSERT_EQ(update.load(writeDer("large.der", cert.get())).code, 0);
    // Checked before the write, so a file cut short while loading is told apart from one cut short
    // on the card.
    EXPECT_EQ(update.der().size(), der.size());
    const cardtool::UpdateOutcome done = update.update("1234");
    EXPECT_EQ(done.code, 0) << done.output.text();
    EXPECT_EQ(certOnCard(session, "45"), der);
    const RominiView romini = rominiView(readerName(0));
    EXPECT_TRUE(contains(romini.containers, std::vector<uint8_t>(der.begin(), der.end())));
}

TEST_F(CertUpdateTest, PemFileIsReadAsPem) {
    const vxtest::Cert cert = renewed("Shared key B");
    vxtest::writePem(dir / "renewed.PEM", cert.get());
    cardtool::CertUpdate update(session.p15card());
    const cardtool::UpdateOutcome loaded = update.load((dir / "renewed.PEM").string());
    EXPECT_EQ(loaded.code, 0) << loaded.output.text();
    EXPECT_EQ(update.matchedLabel(), "Shared key B");
}

// Every certificate takes part, CA certificates included: the first with the same key wins.
TEST_F(CertUpdateTest, CaCertificateIsMatchedToo) {
    // This certificate is signed with its own key, as subject and issuer are both Shared Root. "CA
    // 2" is the label that root carries on the card.
    const vxtest::Cert cert = renewed("Shared Root");
    cardtool::CertUpdate update(session.p15card());
    EXPECT_EQ(update.load(writeDer("root.cer", cert.get())).code, 0);
    EXPECT_EQ(update.matchedLabel(), "CA 2");
}

TEST_F(CertUpdateTest, CertificateForAnotherKeyIsRefused) {
    // A newly made key, so no certificate on the card can share it.
    const vxtest::Pkey other = vxtest::rsaKey(1024);
    vxtest::CertSpec spec;
    const vxtest::Cert cert = vxtest::makeCert(other.get(), spec, nullptr, nullptr);
    cardtool::CertUpdate update(session.p15card());
    const cardtool::UpdateOutcome loaded = update.load(writeDer("other.cer", cert.get()));
    EXPECT_EQ(loaded.code, 1);
    EXPECT_EQ(para(loaded.output),
              "There is no certificate on the card that can\nbe replaced by this new "
              "certificate\n");
    EXPECT_FALSE(loaded.pinStage);
    EXPECT_FALSE(update.matched());
    // Nothing to write even when asked.
    EXPECT_EQ(update.update("1234").code, 1);
    // The PIN given to the refused update must not stay in the key cache either.
    EXPECT_TRUE(keyCacheEmpty());
}

TEST_F(CertUpdateTest, OnlyTheNamedCertificateIsACandidate) {
    const vxtest::Cert cert = renewed("Shared key A");
    const std::string file = writeDer("renewed.cer", cert.get());
    sc_pkcs15_id_t other, own;
    sc_pkcs15_format_id("47", &other);
    sc_pkcs15_format_id("46", &own);
    cardtool::CertUpdate update(session.p15card());
    // Key A's certificate has ID 46, so limiting the search to 47 finds nothing although the key
    // is on the card. The second load on the same object shows that a refusal does not block a
    // later match.
    EXPECT_EQ(update.load(file, &other).code, 1);
    EXPECT_EQ(update.load(file, &own).code, 0);
}

TEST_F(CertUpdateTest, FileMessages) {
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // load() opens the file.
    std::ofstream(dir / "junk.cer") << "not a certificate";
    struct Row {
        std::string path;
        int code;
        const char* text;
        bool clearFile;
    };
    const Row rows[] = {
        {"", 1, "Please select a certificate file first\n", false},
        {(dir / "missing.cer").string(), -19001,
         "Error reading certificate file: can't open the certificate file\n", true},
        {(dir / "junk.cer").string(), -19002,
         "Error reading certificate file: can't decode the certificate file (wrong format?)\n",
         true},
    };
    for (const Row& r : rows) {
        // A new object for each row keeps one failed load from influencing the next.
        cardtool::CertUpdate update(session.p15card());
        const cardtool::UpdateOutcome o = update.load(r.path);
        EXPECT_EQ(o.code, r.code) << r.path;
        EXPECT_EQ(para(o.output), r.text);
        EXPECT_EQ(o.clearFile, r.clearFile);
        EXPECT_FALSE(o.pinStage);
    }
}

// Starts each test at the PIN stage: the renewed certificate for key A is loaded, nothing is
// written yet, and the old bytes are kept for comparison.
class LoadedUpdate : public CertUpdateTest {
  protected:
    void SetUp() override {
        CertUpdateTest::SetUp();
        old = certOnCard(session, "46");
        update = std::make_unique<cardtool::CertUpdate>(session.p15card());
        // The temporary certificate lives until the end of the full expression, so the pointer
        // from get() stays valid while the file is written.
        ASSERT_EQ(update->load(writeDer("renewed.cer", renewed("Shared key A").get())).code, 0);
    }
    std::vector<uint8_t> old;
    // Held by pointer because it can be built only once SetUp has connected the card.
    std::unique_ptr<cardtool::CertUpdate> update;
};

TEST_F(LoadedUpdate, PinChecksInOrderWriteNothing) {
    // An empty PIN is also too short, yet it gets its own message, so that check comes first. "12
    // 4" has an accepted length of four and fails only for the space.
    const std::pair<const char*, const char*> rows[] = {
        {"", "Please enter your card's PIN code first\n"},
        {"123", "PIN code too short\n"},
        {"123456789", "PIN code too long\n"},
        {"12 4", "PIN code should consist of only digits\n"},
    };
    // The same loaded update takes every row, so a rejected PIN must leave it ready for another
    // try.
    for (const auto& [pin, text] : rows) {
        const cardtool::UpdateOutcome o = update->update(pin);
        EXPECT_EQ(o.code, 1);
        EXPECT_EQ(para(o.output), text);
    }
    EXPECT_EQ(certOnCard(session, "46"), old);
}

TEST_F(LoadedUpdate, WrongPinKeepsTheOldCertificate) {
    const cardtool::UpdateOutcome o = update->update("9999");
    // Rejected fields give 1, while a refusal by the card comes through as the library's own
    // negative code.
    EXPECT_EQ(o.code, SC_ERROR_PIN_CODE_INCORRECT);
    EXPECT_EQ(para(o.output), "Error: incorrect PIN code\n");
    EXPECT_TRUE(o.clearPin);
    EXPECT_FALSE(o.closeReadsClose);
    EXPECT_TRUE(keyCacheEmpty());
    EXPECT_EQ(certOnCard(session, "46"), old);
}

// The certificate went between the load and the update: the sequence stops at the find.
TEST_F(LoadedUpdate, MissingOldCertificateStopsAtTheFind) {
    cardtool::KeyList keys = cardtool::listKeys(session.p15card());
    // Positions count from 1 because entry 0 of the list is "Choose..". If the label is not found,
    // index stays 0, which deleteKey refuses as no key selected.
    int index = 0;
    for (size_t i = 0; i < keys.keys.size(); ++i)
        if (keys.keys[i].label == "Shared key A") index = static_cast<int>(i) + 1;
    // Deleting the key takes its certificate along, which removes the one that load() matched.
    ASSERT_EQ(cardtool::deleteKey(session.p15card(), keys, index, "1234").code, 0);
    const cardtool::UpdateOutcome o = update->update("1234");
    EXPECT_EQ(o.code, SC_ERROR_OBJECT_NOT_FOUND);
    // rfind with position 0 tests only the beginning of the text, leaving the library's wording in
    // the brackets open.
    EXPECT_EQ(para(o.output).rfind("Error finding old certificate: -1407 (", 0), 0u)
        << o.output.text();
    EXPECT_TRUE(keyCacheEmpty());
    // The update must not store the new certificate when there is no old one to replace.
    EXPECT_TRUE(certOnCard(session, "46").empty());
}

TEST_F(LoadedUpdate, FailedBindStopsTheSequence) {
    // The load already succeeded in SetUp, and the profile is absent only during update(), so the
    // failure belongs to the bind inside the write sequence.
    removeCardProfile();
    const cardtool::UpdateOutcome o = update->update("1234");
    installCardProfile();
    EXPECT_EQ(o.code, SC_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(para(o.output).rfind("Error binding card: -1201 (", 0), 0u) << o.output.text();
    EXPECT_TRUE(keyCacheEmpty());
    EXPECT_EQ(certOnCard(session, "46"), old);
}

// Needs no card, hence no fixture. The first argument names the failed step and appears only in
// texts built as "Error <step>": -1205 keeps the "x", while -1212 and -1105 have fixed sentences
// that drop it.
TEST(UpdateErrorText, LoaderTextsThenTheDialogTable) {
    EXPECT_EQ(cardtool::updateErrorText("reading certificate file", -19008),
              "Error reading certificate file: the certificate is too large for the card (over "
              "16 KB)\n");
    EXPECT_EQ(cardtool::updateErrorText("x", -1212),
              "Your PIN is blocked, you have to unblock your PIN first\n");
    EXPECT_EQ(cardtool::updateErrorText("x", -1205),
              "Error x: -1205 (you probably entered a wrong PIN code)\n");
    EXPECT_EQ(cardtool::updateErrorText("x", -1105), "Card removed\n");
}

}  // namespace
