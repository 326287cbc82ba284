// The import through the core on an in-process virtual card with the kit's profile installed:
// what lands on the card, what ROMINI then serves and signs, the matching of single
// certificates, the CA rules, the refusals and their texts.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardtool/admin_mode.h"
#include "cardtool/cert_read.h"
#include "cardtool/codes.h"
#include "cardtool/error_texts.h"
#include "cardtool/import.h"
#include "keyfiles/loaders.h"
#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "cardtool_test/environment.h"
#include "testing/cards.h"
#include "cardtool_test/import_cards.h"
#include "cardtool_test/romini_view.h"
#include "paragraphs.h"
#include "session_fixture.h"
#include "testing/certificates.h"
#include "testing/kit_profile.h"
#include "testing/pkcs12_files.h"

using namespace cardtool_test;
using namespace import_test;
namespace fs = std::filesystem;
namespace mk = vxtest;

namespace {

// Gives each test the kit profile, a folder for its files and the waiting-keys card in a connected
// reader. The helpers make the input files, run both import stages, and read the card again to see
// what was really stored.
class ImportTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(vxtest::install_kit_profile(tempRoot() / "kit", VAULTIX_SOURCE_DIR));
        // The folder carries the running test's name, so equal file names in two tests do not
        // meet.
        files = tempRoot() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(files);
        ASSERT_GT(connectTo(waitingKeysCard()).code, 0);
    }

    std::string file(const std::string& name) const { return (files / name).string(); }

    // A PKCS#12 file of a new key with a certificate issued by the outside CA (and the CA).
    std::string newPkcs12(const std::string& name, bool withCa = true, mk::Pkey* keyOut = nullptr,
                          long serial = 2) {
        // Each call makes a fresh key, so two files count as different keys although the subject
        // is the same. The serial keeps the certificates of the one issuer apart.
        mk::Pkey key = mk::rsaKey(1024);
        mk::CertSpec spec;
        spec.commonName = "Imported user";
        spec.keyUsage = 0x80;
        spec.serial = serial;
        mk::Cert cert = mk::makeCert(key.get(), spec, outsideCa(), outsideCaKey());
        std::vector<X509*> cas;
        if (withCa) cas.push_back(outsideCa());
        mk::writePkcs12(files / name, "secret", key.get(), cert.get(), cas, mk::Pkcs12Cipher::Aes);
        // The key is handed out last, because moving it earlier would leave nothing for the
        // certificate and the file to use.
        if (keyOut) *keyOut = std::move(key);
        return file(name);
    }

    std::string certFile(const std::string& name, EVP_PKEY* key, const mk::CertSpec& spec,
                         X509* issuer = nullptr, EVP_PKEY* issuerKey = nullptr) {
        // Without an issuer key the certificate is signed with its own key. With one, the key
        // passed in may hold just its public half, which is how a certificate for a key inside the
        // card is made.
        mk::Cert cert = mk::makeCert(key, spec, issuer, issuerKey ? issuerKey : key);
        mk::writePem(files / name, cert.get());
        return file(name);
    }

    // Runs loading and writing in one go. An empty name stands for the one that loading proposed,
    // as when a user leaves the field unchanged. The result is returned unjudged, so refusals can
    // be tested through the same helper.
    cardtool::ImportResult import(const std::string& path, const std::string& password,
                                  const std::string& name = "", const std::string& pin = "1234") {
        cardtool::ImportFile loaded;
        const cardtool::ImportLoad load = cardtool::loadImportFile(path, password, loaded);
        EXPECT_TRUE(load.pinStage) << load.output.text();
        cardtool::ImportResult r =
            cardtool::importFile(session.p15card(), loaded, name.empty() ? load.name : name, pin);
        // Whether the import succeeded or not, the loaded file with its private key must be gone
        // afterwards.
        EXPECT_FALSE(loaded.loaded());
        return r;
    }

    // The card read afresh: its certificate labels.
    std::vector<std::string> certLabels() {
        // Opening the card again binds it afresh, so the labels come from the card's own directory
        // and not from objects the import left in memory.
        const cardtool::CardListing l = session.openCard(0);
        std::vector<std::string> labels;
        for (const auto& item : l.items)
            labels.push_back(item.label);
        return labels;
    }

    // Looks under the same path, 3F00, that putPinInKeyCache() stores under, with PIN reference 1.
    // A result of 0 or more means that a PIN was still there.
    bool pinCached() {
        sc_path_t mf;
        sc_format_path("3F00", &mf);
        u8 buf[16];
        return sc_keycache_get_pin(&mf, 1, buf, sizeof buf) >= 0;
    }

    fs::path files;
};

// Hashes the characters without the terminating null; the result has 20 bytes.
Bytes sha1(const char* text) {
    Bytes d(SHA_DIGEST_LENGTH);
    SHA1(reinterpret_cast<const unsigned char*>(text), std::strlen(text), d.data());
    return d;
}

TEST_F(ImportTest, Pkcs12PutsKeyAndChainOnTheCardAndRominiSignsWithIt) {
    // Counted before the import, so the test holds however many containers the card starts with.
    const size_t before = rominiContainers(readerName(0)).size();
    const std::string p12 = newPkcs12("user.p12");
    const cardtool::ImportResult r = import(p12, "secret", "My imported key");
    ASSERT_GE(r.code, 0) << para(r.output);
    EXPECT_TRUE(r.keyWritten);
    EXPECT_EQ(para(r.output),
              "Successfully imported the key and certificate \"My imported key\"\n");
    EXPECT_FALSE(pinCached());

    const std::vector<std::string> labels = certLabels();
    // Counting instead of searching also catches an entry that was written twice.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "My imported key"), 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Outside CA"), 1);

    // ROMINI lists one container more, serving the imported certificate, and signs with its key.
    keyfiles::KeyArgs key;
    keyfiles::CertList certs;
    // The file is loaded a second time to get the user certificate independently of the card. Its
    // encoded bytes then pick out the container that serves exactly this certificate.
    ASSERT_EQ(keyfiles::loadPkcs12File(p12.c_str(), "secret", key, certs), 0);
    const Bytes userDer(certs[0]->der_encoded.value,
                        certs[0]->der_encoded.value + certs[0]->der_encoded.len);
    const std::vector<ServedContainer> served = rominiContainers(readerName(0));
    EXPECT_EQ(served.size(), before + 1);
    const ServedContainer* c = servedFor(served, userDer);
    ASSERT_NE(c, nullptr);
    const Bytes digest = sha1("signed by the imported key");
    // The signature is checked with the public key from the certificate in the file. It fails if
    // the container pairs the certificate with another key, which comparing labels would not show.
    EXPECT_TRUE(verifiesWithCertificate(userDer, digest, rominiSign(readerName(0), *c, digest)));
}

TEST_F(ImportTest, CaCertificatesAlreadyOnTheCardAreNotWrittenAgain) {
    ASSERT_GE(import(newPkcs12("first.p12"), "secret", "First").code, 0);
    const size_t after1 = certLabels().size();
    // The second file differs in key and serial but brings the same CA. So the card gains one
    // certificate, not two.
    ASSERT_GE(import(newPkcs12("second.p12", true, nullptr, 3), "secret", "Second").code, 0);
    const std::vector<std::string> labels = certLabels();
    EXPECT_EQ(labels.size(), after1 + 1);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Outside CA"), 1);
}

// The waiting-keys card (4 certificates) with 35 more CA certificates and, 40th, the outside
// CA: every function sees every certificate, not only the first 20.
simcard::CardModel fortyCertificateCard() {
    simcard::CardModel m = waitingKeysCard();
    // The existing directory is decoded and extended, which keeps the card's four certificates and
    // their links to keys as they were.
    auto cdf = pkcs15::decode_directory(pkcs15::ObjectClass::Certificate,
                                        m.find(simcard::layout::kCdf)->data);
    // One key serves all the fillers; they differ by subject name, and none of them issued another
    // certificate here.
    const mk::Pkey key = mk::rsaKey(1024);
    for (int i = 0; i < 36; ++i) {
        mk::CertSpec spec;
        spec.commonName = "Filler CA " + std::to_string(i);
        spec.ca = true;
        // Passes 0 to 34 make fillers and pass 35 puts the outside CA last: 4 + 35 + 1 = 40.
        const Bytes der = i < 35 ? mk::derOf(mk::makeCert(key.get(), spec, nullptr, nullptr).get())
                                 : mk::derOf(outsideCa());
        // Each certificate gets its own file: i = 0 gives 5601 and i = 35 gives 5624. The same
        // number must appear in the path below, or the directory entry would point at another
        // file.
        const uint16_t fid = static_cast<uint16_t>(0x5601 + i);
        m.put_file({0x5015, fid}, der);
        pkcs15::Object o;
        o.object_class = pkcs15::ObjectClass::Certificate;
        o.label = i < 35 ? spec.commonName : "Outside CA";
        // Two-byte identifiers from F0 00 to F0 23, so no two of the added entries share one.
        o.id = {0xF0, static_cast<uint8_t>(i)};
        o.authority = true;
        o.path = {
            0x3F, 0x00, 0x50, 0x15, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
        cdf.value->push_back(o);
    }
    // Written back after the loop, when the directory lists every added file.
    m.put_file(simcard::layout::kCdf, pkcs15::encode_directory(*cdf.value));
    return m;
}

TEST_F(ImportTest, FortyCertificatesAreListedAndACaAmongThemIsNotStoredAgain) {
    // The card from SetUp goes first, so that the large card is the one found at reader index 0.
    detachReaders();
    ASSERT_GT(connectTo(fortyCertificateCard()).code, 0);
    const cardtool::CardListing listed = session.openCard(0);
    EXPECT_EQ(listed.items.size(), 40u);
    EXPECT_NE(listed.output.text().find("40 certificates were found on the card\n"),
              std::string::npos)
        << listed.output.text();

    ASSERT_GE(import(newPkcs12("forty.p12"), "secret", "Forty").code, 0);
    const std::vector<std::string> labels = certLabels();
    // 40 and the new user certificate make 41. A search that stopped before the 40th entry would
    // miss the outside CA and store it again, giving 42.
    EXPECT_EQ(labels.size(), 41u);
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "Outside CA"), 1);
}

TEST_F(ImportTest, Pkcs12WithoutCaWritesKeyAndOneCertificate) {
    const size_t before = certLabels().size();
    // The counterpart to the file with a CA: one certificate more here shows that nothing is added
    // for an issuer the file does not contain.
    ASSERT_GE(import(newPkcs12("alone.p12", false), "secret").code, 0);
    EXPECT_EQ(certLabels().size(), before + 1);
}

TEST_F(ImportTest, TheSameFileTwiceIsRefusedAsAlreadyOnTheCard) {
    const std::string p12 = newPkcs12("twice.p12");
    ASSERT_GE(import(p12, "secret").code, 0);
    // Taken after the first import, so the comparison below measures the refused one alone.
    const size_t before = certLabels().size();
    const cardtool::ImportResult r = import(p12, "secret");
    EXPECT_EQ(r.code, cardtool::kCertAlreadyOnCard);
    EXPECT_EQ(para(r.output), "Not imported: the key is already on the card\n");
    EXPECT_EQ(certLabels().size(), before);
    EXPECT_FALSE(pinCached());
}

// A renewed file: the same key with a new certificate. The card keeps one key per identifier.
TEST_F(ImportTest, RenewedPkcs12ForAKeyOnTheCardIsRefused) {
    mk::Pkey key;
    // The first file's key is kept, so that the second file can pair the very same key with a
    // certificate of another serial.
    ASSERT_GE(import(newPkcs12("old.p12", true, &key), "secret").code, 0);
    mk::CertSpec renewed;
    renewed.commonName = "Imported user";
    renewed.keyUsage = 0x80;
    renewed.serial = 99;
    mk::Cert cert = mk::makeCert(key.get(), renewed, outsideCa(), outsideCaKey());
    mk::writePkcs12(files / "renewed.p12", "secret", key.get(), cert.get(), {},
                    mk::Pkcs12Cipher::Aes);
    const size_t before = certLabels().size();
    // Containers are counted as well as certificates, because a key written without its
    // certificate would not show among the labels.
    const size_t keysBefore = rominiContainers(readerName(0)).size();
    const cardtool::ImportResult r = import(file("renewed.p12"), "secret");
    EXPECT_EQ(r.code, cardtool::kCertAlreadyOnCard);
    EXPECT_EQ(para(r.output), "Not imported: the key is already on the card\n");
    EXPECT_EQ(certLabels().size(), before);
    EXPECT_EQ(rominiContainers(readerName(0)).size(), keysBefore);
    EXPECT_FALSE(pinCached());
}

// A single certificate for a key without one: found by a card signature (a signing key) or a
// card decipherment (a decryption-only key), stored under the key's identifier. The
// decryption key's certificate comes first, so the signing key 47 is tried before 48 and
// passed over; then 47's own certificate, with 48 no longer a candidate.
TEST_F(ImportTest, CertificateFindsItsKeyByTheCard) {
    struct Case {
        const char* file;
        EVP_PKEY* key;
        unsigned usage;
        const char* id;
    };
    const Case cases[] = {{"decrypt.pem", waitingDecryptKey(), 0x20, "48"},
                          {"sign.pem", waitingSignKey(), 0x80, "47"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        mk::CertSpec spec;
        // The file name is the subject name too. As no name is passed to the import, it becomes
        // the label by which the entry is found again below.
        spec.commonName = c.file;
        spec.keyUsage = c.usage;
        const std::string path = certFile(c.file, c.key, spec);
        const cardtool::ImportResult r = import(path, "");
        ASSERT_GE(r.code, 0) << para(r.output);
        EXPECT_FALSE(r.keyWritten);
        EXPECT_EQ(para(r.output),
                  std::string("Successfully imported the certificate \"") + c.file + "\"\n");
        // This also prepares the next pass: the fresh binding shows that key 48 now has a
        // certificate, so it drops out of the candidates for the second file.
        const cardtool::CardListing l = session.openCard(0);
        const auto it = std::find_if(l.items.begin(), l.items.end(),
                                     [&](const auto& i) { return i.label == c.file; });
        ASSERT_NE(it, l.items.end());
        // The identifier is the proof of the match: a certificate stored under the wrong key would
        // still have the right label.
        EXPECT_EQ(it->idHex(), c.id);
    }
    EXPECT_FALSE(pinCached());
}

// A new certificate for a key that already has one (45 signs, 46 deciphers; the card would
// pass either test) is not matched to it; with no other candidate nothing is written.
TEST_F(ImportTest, CertificateOfAKeyWithACertificateIsNotMatched) {
    for (const char* id : {"45", "46"}) {
        SCOPED_TRACE(id);
        sc_pkcs15_id_t cardId;
        sc_pkcs15_format_id(id, &cardId);
        const cardtool::CertRead read = cardtool::readCertificate(session, cardId);
        ASSERT_EQ(read.code, 0);
        // d2i_X509 moves the pointer it is given, so it gets a copy and the buffer stays as it
        // was.
        const unsigned char* p = read.der.data();
        const mk::Cert onCard(d2i_X509(nullptr, &p, static_cast<long>(read.der.size())));
        ASSERT_TRUE(onCard);
        // The card's private key cannot be used here, and need not be: the public half goes into
        // the new certificate and the outside CA signs it.
        const mk::Pkey publicKey(X509_get_pubkey(onCard.get()));
        mk::CertSpec spec;
        spec.commonName = std::string("again ") + id;
        const std::string path =
            certFile(spec.commonName + ".pem", publicKey.get(), spec, outsideCa(), outsideCaKey());
        const size_t before = certLabels().size();
        const cardtool::ImportResult r = import(path, "");
        EXPECT_EQ(r.code, SC_ERROR_KEY_MISMATCH);
        // rfind with position 0 tests for the beginning of the text; 0 means that it starts with
        // these words.
        EXPECT_EQ(para(r.output).rfind("The certificate could not be matched to a key", 0), 0u)
            << para(r.output);
        EXPECT_EQ(certLabels().size(), before);
    }
    EXPECT_FALSE(pinCached());
}

TEST_F(ImportTest, CertificateOfNoKeyOnTheCardIsNotMatched) {
    // A new key that was never put on the card, so no candidate can pass the test and the whole
    // text of the refusal is compared.
    mk::Pkey stranger = mk::rsaKey(1024);
    mk::CertSpec spec;
    spec.keyUsage = 0x80;
    const cardtool::ImportResult r = import(certFile("stranger.pem", stranger.get(), spec), "");
    EXPECT_EQ(r.code, SC_ERROR_KEY_MISMATCH);
    EXPECT_EQ(para(r.output),
              "The certificate could not be matched to a key on your card.\nIf you want to "
              "update an existing certificate,\nplease select the \"Update\" button in the main "
              "window.\n");
}

// The three cases share one card and run in order. The outside CA is already stored when the later
// two are tried, and neither of those may be accepted because of it.
TEST_F(ImportTest, CaRules) {
    // The CA that issued card certificate 49 is welcome.
    mk::writeDer(files / "outside.cer", outsideCa());
    cardtool::ImportResult r = import(file("outside.cer"), "");
    ASSERT_GE(r.code, 0) << para(r.output);
    EXPECT_EQ(para(r.output), "Successfully imported the certificate \"Outside CA\"\n");
    // The card's own CA: the same subject is there.
    mk::writeDer(files / "own.cer", cardCa());
    r = import(file("own.cer"), "");
    EXPECT_EQ(r.code, cardtool::kCaAlreadyOnCard);
    EXPECT_EQ(para(r.output),
              "The certificate is already on the card\nIf you want to update an existing "
              "certificate,\nplease select the \"Update\" button in the main window.\n");
    // A CA that issued nothing on the card.
    mk::Pkey other = mk::rsaKey(1024);
    mk::CertSpec ca;
    ca.commonName = "Unrelated CA";
    ca.ca = true;
    // This CA is self-signed, so the one certificate it has issued is its own, which is not on the
    // card and does not count.
    r = import(certFile("unrelated.pem", other.get(), ca), "");
    EXPECT_EQ(r.code, cardtool::kCaIssuedNothing);
    EXPECT_EQ(para(r.output),
              "The certficate didn't sign any other certificate present on the card\nand will "
              "therefore not be added.");
}

TEST_F(ImportTest, CaOnACardWithoutCertificatesIssuedNothing) {
    // The session lets go of the card before its reader is taken away.
    session.release();
    platform::detach_all_virtual_readers();
    ASSERT_GT(connectTo(vxtest::noCertCard()).code, 0);
    mk::writePem(files / "outside.pem", outsideCa());
    // The same CA is accepted on the usual card. Here there is no certificate it could have
    // issued, so the rule and not the file causes the refusal.
    EXPECT_EQ(import(file("outside.pem"), "").code, cardtool::kCaIssuedNothing);
}

TEST_F(ImportTest, NoProfileInstalledGivesItsText) {
    // SetUp has installed the profile and the card is already open, so taking it away now makes
    // the import itself run into the lack of it.
    vxtest::remove_kit_profile();
    const size_t before = certLabels().size();
    const cardtool::ImportResult r = import(newPkcs12("noprofile.p12"), "secret");
    EXPECT_EQ(r.code, cardtool::kNoProfile);
    EXPECT_EQ(para(r.output),
              "No profile found for card. Check installation of opensc\n"
              "(opensc.conf->profile_dir)");
    EXPECT_EQ(certLabels().size(), before);
    EXPECT_FALSE(pinCached());
}

TEST_F(ImportTest, WrongPinWritesNothing) {
    const size_t before = certLabels().size();
    // "9999" is four digits and so passes the check of the typed field; the refusal has to come
    // from the card.
    const cardtool::ImportResult r = import(newPkcs12("wrongpin.p12"), "secret", "", "9999");
    EXPECT_EQ(r.code, -1214);
    EXPECT_EQ(para(r.output), "Error writing key and cert(s) to the card: incorrect PIN code\n");
    EXPECT_EQ(certLabels().size(), before);
    EXPECT_FALSE(pinCached());
}

// The write sequence ends at its first failed step: without a user PIN nothing is verified,
// locked, bound or written.
TEST_F(ImportTest, CardWithoutUserPinStopsAtTheFind) {
    detachReaders();
    // Opening the card already reports the missing user PIN with -1407, and the import must end
    // with the same code.
    ASSERT_EQ(connectTo(vxtest::soPinOnlyCard()).code, -1407);
    const size_t before = certLabels().size();
    const cardtool::ImportResult r = import(newPkcs12("nopin.p12"), "secret");
    EXPECT_EQ(r.code, -1407);
    EXPECT_EQ(para(r.output).rfind("Error writing key and cert(s) to the card: -1407 (", 0), 0u)
        << para(r.output);
    EXPECT_EQ(certLabels().size(), before);
    EXPECT_FALSE(pinCached());
    // A single certificate: the key search stops there as well.
    mk::Pkey k = mk::rsaKey(1024);
    mk::CertSpec spec;
    spec.keyUsage = 0x80;
    const cardtool::ImportResult c = import(certFile("nopin.pem", k.get(), spec), "");
    EXPECT_EQ(c.code, -1407);
    EXPECT_EQ(para(c.output).rfind("Error searching for corresponding private key: -1407 (", 0), 0u)
        << para(c.output);
}

TEST_F(ImportTest, PinChecksComeFirstAndDropTheFile) {
    struct Case {
        const char* pin;
        const char* text;
    };
    // The lengths lie just outside the allowed 4 to 8: three and nine digits. "12a4" has a valid
    // length, so nothing but the digit check can refuse it.
    const Case cases[] = {{"", "Please enter your card's PIN code first\n"},
                          {"123", "PIN code too short\n"},
                          {"123456789", "PIN code too long\n"},
                          {"12a4", "PIN code should consist of only digits\n"}};
    const std::string p12 = newPkcs12("pins.p12");
    for (const Case& c : cases) {
        // Loaded again for each PIN, because the import drops the file even when the PIN is
        // refused before the card is used.
        cardtool::ImportFile loaded;
        ASSERT_TRUE(cardtool::loadImportFile(p12, "secret", loaded).pinStage);
        const cardtool::ImportResult r =
            cardtool::importFile(session.p15card(), loaded, "x", c.pin);
        EXPECT_EQ(r.code, cardtool::kFieldsMissing) << c.pin;
        EXPECT_EQ(para(r.output), c.text);
        EXPECT_FALSE(loaded.loaded());
    }
}

TEST_F(ImportTest, NameWithPercentShownUnchanged) {
    // The percent signs would be replaced or read stray arguments if the name ever served as a
    // format string; it must come back letter for letter.
    const cardtool::ImportResult r = import(newPkcs12("percent.p12"), "secret", "100% %s %d");
    ASSERT_GE(r.code, 0);
    EXPECT_EQ(para(r.output), "Successfully imported the key and certificate \"100% %s %d\"\n");
}

TEST_F(ImportTest, LoadStage) {
    const std::string p12 = newPkcs12("load.p12");
    mk::Pkey k = mk::rsaKey(1024);
    mk::CertSpec spec;
    spec.commonName = "Loaded cert";
    const std::string pem = certFile("load.pem", k.get(), spec);
    struct Case {
        std::string path;
        const char* password;
        int code;
        bool pinStage;
        bool clearFile;
        const char* text;
        const char* name;
    };
    // The rows go from missing input through unreadable files to success. "x.P12" does not exist,
    // yet the missing password is what is reported, so that check comes before opening, and the
    // capital P shows that case does not matter. A wrong password keeps the file field, while a
    // file that cannot be opened clears it.
    const Case cases[] = {
        {"", "", cardtool::kFieldsMissing, false, false,
         "Please select a certificate or PKCS12 file first\n", ""},
        {file("x.P12"), "", cardtool::kFieldsMissing, false, false,
         "Please enter the PKCS12 password first\n", ""},
        {p12, "wrong", -19002, false, false,
         "Error reading PKCS12 key file: can't decode the file (wrong format or wrong "
         "password?)\n",
         ""},
        {file("missing.p12"), "secret", -19001, false, true,
         "Error reading PKCS12 key file: can't open the file\n", ""},
        {file("missing.pem"), "", -19001, false, true,
         "Error reading certificate file: can't open the file\n", ""},
        {p12, "secret", 0, true, false,
         "The PKCS12 key file was loaded successfully.\nNow type in your PIN and press the "
         "Import button.\nOptionally, you can change the name of the key and certificate",
         "Imported user"},
        {pem, "", 0, true, false,
         "The certificate file was loaded successfully.\nNow type in your PIN and press the "
         "Import button.\nOptionally, you can change the name of the certificate",
         "Loaded cert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.password);
        cardtool::ImportFile loaded;
        const cardtool::ImportLoad l = cardtool::loadImportFile(c.path, c.password, loaded);
        EXPECT_EQ(l.code, c.code);
        EXPECT_EQ(l.pinStage, c.pinStage);
        EXPECT_EQ(l.clearFile, c.clearFile);
        // Whatever the result, the text takes the place of the earlier one and is not added below
        // it.
        EXPECT_TRUE(l.output.replace);
        EXPECT_EQ(para(l.output), c.text);
        EXPECT_EQ(l.name, c.name);
        // A file is held exactly when the PIN stage is reached, so a failed load leaves nothing to
        // import.
        EXPECT_EQ(loaded.loaded(), c.pinStage);
    }
}

TEST(ImportTexts, Table) {
    struct Case {
        int code;
        const char* text;
    };
    // Some codes have a sentence of their own and ignore the operation name; the others put "op"
    // into the text. The expected strings are compared to the letter, including the two forms
    // "Err" and "Error".
    const Case cases[] = {
        {-20001,
         "No profile found for card. Check installation of opensc\n(opensc.conf->profile_dir)"},
        {-19007, "Not imported: the key is already on the card\n"},
        {-19005, "Err op: wrong key type (no RSA key)\n"},
        {-19004, "Error op: no user certificate found\n"},
        {-19003, "Error op: no private key found\n"},
        {-1404, "Err op: couldn't allocate enough memory\n"},
        {-1214, "Error op: incorrect PIN code\n"},
        {-1212, "Your PIN is blocked, you have to unblock your PIN first\n"},
        {-1205, "Error op: -1205 (you probably entered a wrong PIN code)\n"},
        {-1105, "Card removed\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cardtool::importErrorText("op", c.code), c.text);
    // A code without its own sentence shows its number and then an explanation in brackets. The
    // comparison ends at the bracket, so the explanation may vary.
    EXPECT_EQ(cardtool::importErrorText("op", -1407).rfind("Error op: -1407 (", 0), 0u);
}

TEST(ImportChooser, OpensWhereTheLastImportFileLies) {
    cardtool::MemorySettings s;
    // With nothing remembered the chooser starts at the platform's default path.
    EXPECT_EQ(cardtool::importChooserStart(s), cardtool::defaultSettingPath());
    cardtool::rememberImportFile(s, "/files/ca.PEM");
    std::string v;
    // The ending picks the entry: ".PEM", in capitals, is remembered as a certificate and leaves
    // the key entry unset.
    EXPECT_TRUE(s.value("LastImportCert", &v));
    EXPECT_FALSE(s.value("LastImportKey", &v));
    EXPECT_EQ(cardtool::importChooserStart(s), "/files/ca.PEM");
    cardtool::rememberImportFile(s, "/keys/user.p12");
    EXPECT_TRUE(s.value("LastImportKey", &v));
    EXPECT_EQ(v, "/keys/user.p12");
    // The file remembered last wins over the certificate from before.
    EXPECT_EQ(cardtool::importChooserStart(s), "/keys/user.p12");
}

TEST(AdminMode, FurtherButtonsByTheRule) {
    cardtool::CardListing cardos;
    cardos.code = 3;
    cardos.enablePinChange = cardos.enablePinUnblock = true;
    // Differs from the first listing in a single flag, unblocking, so the changed buttons can be
    // put down to that flag.
    cardtool::CardListing other = cardos;
    other.enablePinUnblock = false;
    cardtool::CardListing noUserPin;
    noUserPin.code = -1407;

    // Puts the five flags into a fixed order so one comparison covers them: register, check,
    // import, delete, update.
    const auto shown = [](const cardtool::FurtherButtons& b) {
        return std::vector<bool>{b.registerCerts, b.check, b.importKey, b.deleteKey, b.updateCert};
    };
    using V = std::vector<bool>;
    EXPECT_EQ(shown(cardtool::furtherButtons(cardos, false)), V(5, false));
    EXPECT_EQ(shown(cardtool::furtherButtons(cardos, true)), V(5, true));
    // Without unblocking, admin mode offers registering and nothing that checks or changes the
    // card's contents.
    EXPECT_EQ(shown(cardtool::furtherButtons(other, true)), (V{true, false, false, false, false}));
    // A listing that ended in an error shows none of the buttons, even in admin mode.
    EXPECT_EQ(shown(cardtool::furtherButtons(noUserPin, true)), V(5, false));

    cardtool::MemorySettings s;
    // Off while the setting has never been stored.
    EXPECT_FALSE(cardtool::adminModeSetting(s));
    for (const char* yes : {"true", "TRUE", "1"}) {
        s.setValue("AdminMode", yes);
        EXPECT_TRUE(cardtool::adminModeSetting(s)) << yes;
    }
    // Words other than those above count as off, "yes" and the empty text among them.
    for (const char* no : {"false", "0", "", "yes"}) {
        s.setValue("AdminMode", no);
        EXPECT_FALSE(cardtool::adminModeSetting(s)) << no;
    }
}

}  // namespace
