// A personalised card read back through APDUs the way the minidriver reads it (SELECT by the
// stored path, READ BINARY in chunks of 244 until the card stops), decoded with the codec and
// checked with OpenSSL.
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>

#include "card_fixture.h"
#include "pkcs15/codec.h"
#include "pkcs15_reader.h"

namespace simcard::test {
namespace {

// Builds cards from profiles, reads their PKCS#15 application back and compares it with the model
// or profile behind the card. read_application gives the decoded directories, and certificate_at
// and read_file then fetch the files those entries point to from the same card. The demo card's
// entries are followed by path and id, a chain of certificates is handed to the openssl program,
// and a profile with many options changed is checked for its effects. The last test needs no card:
// build_card itself has to throw.
TEST(Personalisation, ApplicationReadsBackAndMatchesTheCard) {
    VirtualCard card(vxtest::demoCard());
    const Application app = read_application(card);
    EXPECT_EQ(app.token.serial_number, vxtest::demoCard().serial);
    EXPECT_EQ(app.token.label, "Vaultix card");

    // The ASSERTs on sizes stop the test before an index could run past the end. The user PIN
    // comes first and the PUK second.
    ASSERT_EQ(app.pins.size(), 2u);
    const pkcs15::Object& pin = app.pins[0];
    EXPECT_EQ(pin.label, "User PIN");
    EXPECT_EQ(pin.pin.reference, 1);
    EXPECT_EQ(pin.pin.min_length, 4);
    EXPECT_EQ(pin.pin.max_length, 8);
    // The path is two file ids of two bytes, the master file 3F00 and then the application 5015.
    EXPECT_EQ(pin.pin.path, (Bytes{0x3F, 0x00, 0x50, 0x15}));
    EXPECT_EQ(pin.pin.flags & pkcs15::pin_flags::kNeedsPadding, 0u);
    EXPECT_EQ(pin.auth_id, app.pins[1].id);  // unblocked by the PUK
    EXPECT_TRUE(app.pins[1].pin.flags & pkcs15::pin_flags::kUnblockingPin);

    ASSERT_EQ(app.private_keys.size(), 2u);
    ASSERT_EQ(app.public_keys.size(), 2u);
    ASSERT_EQ(app.certificates.size(), 3u);
    EXPECT_EQ(app.private_keys[0].usage,
              pkcs15::key_usage::kSign | pkcs15::key_usage::kNonRepudiation);
    EXPECT_EQ(app.private_keys[1].usage, pkcs15::key_usage::kDecrypt | pkcs15::key_usage::kUnwrap);
    // Private key, public key and certificate belong together by position. The loop stops at 2
    // because the third certificate is the CA's and has no key on the card.
    for (size_t i = 0; i < 2; ++i) {
        const auto& key = app.private_keys[i];
        EXPECT_EQ(key.modulus_length, 1024u);
        EXPECT_EQ(key.auth_id, pin.id);
        EXPECT_EQ(key.id, app.certificates[i].id);
        EXPECT_FALSE(app.certificates[i].authority);
        // The key file is where the entry says, with the reference it gives.
        const auto path = path_from_bytes(key.path);
        ASSERT_TRUE(path);
        const FileNode* file = vxtest::demoCard().find(*path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->type, FileType::Key);
        // An entry without a reference becomes -1 here, so the test reports a mismatch instead of
        // throwing on an empty optional.
        EXPECT_EQ(file->key.reference, key.key_reference.value_or(-1));
        // The certificate holds that key's public half.
        Certificate cert = certificate_at(card, app.certificates[i].path);
        // EVP_PKEY_eq gives 1 for equal keys, 0 for different ones and a negative number when they
        // can't be compared, so the result is held against 1 and not just tested for nonzero.
        // X509_get0_pubkey lends the key, so it must not be freed.
        EXPECT_EQ(EVP_PKEY_eq(X509_get0_pubkey(cert.get()), file->key.key.get()), 1);
        // And so does the public key file.
        EXPECT_EQ(read_file(card, app.public_keys[i].path), file->key.key.public_der());
    }
    EXPECT_TRUE(app.certificates[2].authority);
}

TEST(Personalisation, CertificatesVerifyAgainstTheCaChainWithOpenssl) {
    CardProfile p = vxtest::testProfile();
    p.ca_count = 3;
    VirtualCard card(build_card(p));
    const Application app = read_application(card);
    TempDir dir;
    std::ofstream chain(dir / "chain.pem");
    for (const auto& c : app.certificates) {
        Certificate cert = certificate_at(card, c.path);
        if (c.authority) {
            BIO* bio = BIO_new(BIO_s_mem());
            PEM_write_bio_X509(bio, cert.get());
            char* data = nullptr;
            // data points into the BIO's own buffer, so the text has to be written out before
            // BIO_free.
            const long n = BIO_get_mem_data(bio, &data);
            chain.write(data, n);
            BIO_free(bio);
        } else {
            const Bytes der = cert.der();
            // The stream is a temporary: it is flushed and closed at the end of this statement, so
            // the file is complete when openssl reads it.
            std::ofstream(dir / "user.der", std::ios::binary)
                .write(reinterpret_cast<const char*>(der.data()), static_cast<long>(der.size()));
        }
    }
    // Closing flushes the buffered PEM text; openssl would otherwise read a short chain file.
    chain.close();
    std::string out;
    // The certificate is turned from DER into PEM first, and the && makes the status nonzero when
    // either step fails.
    const std::string cmd = "openssl x509 -inform DER -in " + (dir / "user.der").string() +
                            " -out " + (dir / "user.pem").string() + " && openssl verify -CAfile " +
                            (dir / "chain.pem").string() + " " + (dir / "user.pem").string();
    EXPECT_EQ(run(cmd, &out), 0) << out;
}

TEST(Personalisation, ProfileOptionsShowInTheApplication) {
    CardProfile p = vxtest::testProfile();
    p.pin_pad_char = 0x00;
    p.pin_local = false;
    p.admin_pin = "87654321";
    p.keys[0].id = {0x45, 0x01};
    p.keys[1].id = {0x45, 0x02};
    p.keys[1].certificate_on_card = false;
    p.ca_count = 2;
    p.directory_padding = 100;
    p.atr = atrs::kCardOs13;
    const CardModel model = build_card(p);
    VirtualCard card(model);
    EXPECT_EQ(card.atr(), atrs::kCardOs13);
    const Application app = read_application(card);
    ASSERT_EQ(app.pins.size(), 3u);
    EXPECT_TRUE(app.pins[0].pin.flags & pkcs15::pin_flags::kSoPin);  // administrator first
    const auto& user = app.pins[1];
    EXPECT_TRUE(user.pin.flags & pkcs15::pin_flags::kNeedsPadding);
    EXPECT_EQ(user.pin.pad_char, 0x00);
    EXPECT_TRUE(user.pin.path.empty());
    ASSERT_EQ(app.private_keys.size(), 2u);
    EXPECT_EQ(app.private_keys[0].id, (Bytes{0x45, 0x01}));
    EXPECT_EQ(app.private_keys[1].id, (Bytes{0x45, 0x02}));
    ASSERT_EQ(app.certificates.size(), 3u);  // one user certificate, two CAs
    const Bytes cdf = model.find(layout::kCdf)->data;
    // directory_padding was set to 100, so the last 100 bytes of the file must all be zero.
    EXPECT_TRUE(std::all_of(cdf.end() - 100, cdf.end(), [](uint8_t b) { return b == 0; }));
    // The padded global PIN verifies without selecting anything; the key needs it.
    EXPECT_EQ(tx(card, "00200001083132333400000000"), "9000");
    // Selects file 5101 under 5015; the next command puts key reference 01 into the signature
    // template. The 256 hex digits after that are 128 bytes of input, which matches the length
    // byte 80.
    tx(card, "00A4080C0450155101");
    tx(card, "002201B603830101");
    EXPECT_EQ(sw_of(tx(card, "002A9E9A80" + std::string(256, '1') + "80")), "9000");
}

TEST(Personalisation, RefusesImpossibleProfiles) {
    const std::pair<const char*, void (*)(CardProfile&)> cases[] = {
        {"short serial",
         [](CardProfile& p) {
             p.serial = {1, 2};
         }},
        {"short PIN", [](CardProfile& p) { p.pin = "12"; }},
        {"PIN longer than its padding",
         [](CardProfile& p) { p.pin_pad_char = 0xFF, p.pin = "123456789"; }},
        {"tiny key", [](CardProfile& p) { p.keys[0].bits = 512; }},
        {"user certificate without a CA", [](CardProfile& p) { p.ca_count = 0; }},
    };
    for (const auto& [what, change] : cases) {
        // Each case starts from a fresh profile and makes its own change, so an earlier case can't
        // be the reason for the throw.
        CardProfile p = vxtest::testProfile();
        change(p);
        EXPECT_THROW(build_card(p), std::runtime_error) << what;
    }
}

}  // namespace
}  // namespace simcard::test
