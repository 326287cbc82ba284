// Key deletion on damaged chain cards: a path that names a file not the object's own, or a
// certificate directory that cannot be read, refuses the whole deletion before its first write
// (the card binds, lists and is served by ROMINI as before); repeated identifiers delete only
// the chosen key; a key whose certificate does not decode goes with that certificate alone.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "cardlib/errors.h"
#include "cardtool/key_deletion.h"
#include "cardtool_test/check_cards.h"
#include "cardtool_test/romini_view.h"
#include "delete_fixture.h"
#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "testing/case_names.h"

using namespace cardtool_test;

namespace {

namespace layout = simcard::layout;
using simcard::Bytes;
using Change = std::function<void(simcard::CardModel&)>;
using cardtool::kDeletionRefused;

// Every file of the card with its contents, by path.
std::map<std::string, Bytes> filesOf(const simcard::FileNode& node, const std::string& at = "") {
    // Keys are the hex file identifiers joined by "/", so a file 5501 under 5015 under 3F00
    // becomes 3F00/5015/5501. Directories get an entry as well, which makes an added or removed
    // empty one show up in a comparison.
    std::map<std::string, Bytes> out;
    // The identifier is split high byte first: 0x5015 gives {0x50, 0x15}.
    const Bytes fid = {uint8_t(node.fid >> 8), uint8_t(node.fid)};
    const std::string here = at + simcard::to_hex(fid);
    out[here] = node.data;
    for (const auto& c : node.children)
        out.merge(filesOf(c, here + "/"));
    return out;
}

// The entry with the label in a directory, changed.
Change entry(const simcard::FilePath& directory, pkcs15::ObjectClass cls, const char* label,
             std::function<void(pkcs15::Object&)> change) {
    // Captures by value because the change runs later, from changed(), when the arguments of this
    // call are gone. The label is kept as a bare pointer, so it must outlive the change, as a
    // string literal does.
    return [=](simcard::CardModel& m) {
        // The directory must exist and decode: neither result is checked before use. Apply this to
        // an intact directory, before any change that damages it.
        auto entries = pkcs15::decode_directory(cls, m.find(directory)->data);
        for (auto& e : *entries.value)
            if (e.label == label) change(e);
        // The whole directory is encoded again, so entries with other labels go through the codec
        // too. A label that matches nothing changes no entry and reports nothing.
        m.put_file(directory, pkcs15::encode_directory(*entries.value));
    };
}

// Points an object at another file and leaves its label and identifier alone, so the key can still
// be found by label while its path is wrong.
Change pathOf(const simcard::FilePath& directory, pkcs15::ObjectClass cls, const char* label,
              Bytes path) {
    return entry(directory, cls, label, [path](pkcs15::Object& o) { o.path = path; });
}

// The ODF's certificate directory moved (an empty path: no such entry).
Change cdfAt(Bytes path) {
    // Decodes the ODF, rewrites the certificate entry in a copy and encodes what is kept. With an
    // empty path the entry fails the test before push_back and is dropped; the entries of other
    // kinds pass through with their own paths.
    return [path](simcard::CardModel& m) {
        auto odf = pkcs15::decode_odf(m.find(layout::kOdf)->data);
        std::vector<pkcs15::OdfEntry> kept;
        for (auto e : *odf.value) {
            if (e.kind == pkcs15::OdfKind::Certificates) e.path = path;
            if (!e.path.empty()) kept.push_back(e);
        }
        m.put_file(layout::kOdf, pkcs15::encode_odf(kept));
    };
}

// Replaces the raw contents without the codec, which allows bytes that no encoder would produce,
// such as a cut-off SEQUENCE.
Change file(const simcard::FilePath& at, Bytes data) {
    return [at, data](simcard::CardModel& m) { m.put_file(at, data); };
}

// The change is applied to a local model, so each case starts from the same chain card whatever
// ran before it.
simcard::CardModel changed(const Change& change) {
    simcard::CardModel m = chainCard().model;
    change(m);
    return m;
}

// Must stay above kRefused: objects of one source file are initialised in the order they are
// defined, and the table copies this path while it is being built.
const Bytes kOdfPath = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31};

struct RefusedCase {
    const char* name;
    Change change;
    // The exact code expected, or 0 where any negative code will do.
    int code;
    const char* text;  // the start of the output
};

// GoogleTest finds this through the type's namespace and shows the case name; without it a failure
// would dump the bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr auto kPukdf = pkcs15::ObjectClass::PublicKey;
constexpr auto kPrkdf = pkcs15::ObjectClass::PrivateKey;
constexpr auto kCdf = pkcs15::ObjectClass::Certificate;
constexpr const char* kRefusedText = "Nothing deleted: the file of the ";
constexpr const char* kErrorText = "Error deleting key and certificate chain: ";

// The first five cases leave the directories readable and misdirect one object's path; the last
// five spoil the certificate directory or its ODF entry. In CdfTruncated, 30 10 announces 16 bytes
// and 3 follow; in CdfLengthPastTheEnd, 30 82 01 00 announces 256 and 1 follows.
const RefusedCase kRefused[] = {
    {"PublicKeyNamesTheOdf", pathOf(layout::kPukdf, kPukdf, "Lonely key", kOdfPath),
     kDeletionRefused,
     "Nothing deleted: the file of the public key \"Lonely key\" (ID 45) is not its own (a "
     "directory, a directory file, another object's file or a file of another kind)\n"},
    {"PublicKeyNamesTheCdf",
     pathOf(layout::kPukdf, kPukdf, "Lonely key", {0x3F, 0x00, 0x50, 0x15, 0x44, 0x04}),
     kDeletionRefused, kRefusedText},
    {"PublicKeyNamesAnotherKeysCertificate",
     pathOf(layout::kPukdf, kPukdf, "Lonely key", {0x3F, 0x00, 0x50, 0x15, 0x55, 0x02}),
     kDeletionRefused, kRefusedText},
    {"PrivateKeyNamesTheApplication",
     pathOf(layout::kPrkdf, kPrkdf, "Lonely key", {0x3F, 0x00, 0x50, 0x15}), kDeletionRefused,
     "Nothing deleted: the file of the private key \"Lonely key\" (ID 45)"},
    {"CertificateNamesTokenInfo",
     pathOf(layout::kCdf, kCdf, "Lonely key", {0x3F, 0x00, 0x50, 0x15, 0x50, 0x32}),
     kDeletionRefused, "Nothing deleted: the file of the certificate \"Lonely key\" (ID 45)"},
    {"CdfTruncated", file(layout::kCdf, {0x30, 0x10, 0x30, 0x02, 0x0C}),
     SC_ERROR_INVALID_ASN1_OBJECT, kErrorText},
    {"CdfLengthPastTheEnd", file(layout::kCdf, {0x30, 0x82, 0x01, 0x00, 0x30}),
     SC_ERROR_INVALID_ASN1_OBJECT, kErrorText},
    {"CdfNotInTheOdf", cdfAt({}), SC_ERROR_FILE_NOT_FOUND, kErrorText},
    {"CdfEntryNamesADf", cdfAt({0x3F, 0x00, 0x50, 0x15}), 0, kErrorText},
    {"CdfEntryNamesTheOdf", cdfAt(kOdfPath), SC_ERROR_INVALID_ASN1_OBJECT, kErrorText},
};

// Object counts of each class (or the listing's code) and ROMINI's view of the card.
struct Seen {
    // In the order private keys, public keys, certificates, PINs; -1 stands for a card that did
    // not bind.
    std::vector<int> counts;
    RominiView romini;
};

class DamagedDeletion : public WriteTest {
  protected:
    // Bound afresh, as the window lists the card after a dialog.
    Seen seen() {
        Seen s;
        session.openCard(session.readerIndex());
        // With no array and size 0, sc_pkcs15_get_objects only counts the matches. An error code
        // is stored like a count, so a directory that cannot be listed must fail the same way
        // before and after.
        for (unsigned type : {SC_PKCS15_TYPE_PRKEY, SC_PKCS15_TYPE_PUBKEY, SC_PKCS15_TYPE_CERT,
                              SC_PKCS15_TYPE_AUTH_PIN})
            s.counts.push_back(session.p15card()
                                   ? sc_pkcs15_get_objects(session.p15card(), type, nullptr, 0)
                                   : -1);
        s.romini = rominiView(readerName(0));
        EXPECT_NE(session.p15card(), nullptr) << "the card binds";
        return s;
    }
    // Takes the first key with the label. deleteKey numbers keys from 1, so index 0 in the list is
    // passed as 1. The list and the deletion use the same binding, so a card must be connected
    // first.
    cardtool::KeyDeletion deleteByLabel(const std::string& label) {
        const cardtool::KeyList list = cardtool::listKeys(session.p15card());
        for (size_t i = 0; i < list.keys.size(); ++i)
            if (list.keys[i].label == label)
                return cardtool::deleteKey(session.p15card(), list, static_cast<int>(i) + 1,
                                           "1234");
        // Records the failure without stopping the test; the caller then goes on with a default
        // result.
        ADD_FAILURE() << "no key " << label;
        return {};
    }
    // Reads the simulated card's own state and not the reader's answers, so neither access
    // conditions nor cached files can hide a write.
    std::map<std::string, Bytes> cardFiles() { return filesOf(counted[0]->card().snapshot().mf); }
};

// A fixture of its own, since GoogleTest does not let TEST_P and TEST_F share a suite and
// DamagedDeletion itself serves a TEST_F below.
class RefusedDeletion : public DamagedDeletion,
                        public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDeletion, NothingWrittenAndTheCardServedAsBefore) {
    const RefusedCase& c = GetParam();
    const simcard::CardModel model = changed(c.change);
    connectTo(model);
    // The reference is the damaged card itself, not an intact one: the damage alone may already
    // change what is listed or served.
    const Seen before = seen();

    const cardtool::KeyDeletion d = deleteByLabel("Lonely key");
    if (c.code != 0)
        EXPECT_EQ(d.code, c.code) << d.output.text();
    else
        EXPECT_LT(d.code, 0) << d.output.text();
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(d.output.text().rfind(c.text, 0), 0u) << d.output.text();
    EXPECT_FALSE(d.closeReadsClose);
    EXPECT_TRUE(keyCacheEmpty());

    // Compares paths and contents of the whole tree. EXPECT_TRUE keeps a failure to one short
    // message where EXPECT_EQ would print both maps.
    EXPECT_TRUE(cardFiles() == filesOf(model.mf)) << "the card was written";
    const Seen after = seen();
    EXPECT_EQ(after.counts, before.counts);
    EXPECT_EQ(after.romini.ok, before.romini.ok);
    EXPECT_EQ(after.romini.containers, before.romini.containers);
}

INSTANTIATE_TEST_SUITE_P(Cards, RefusedDeletion, ::testing::ValuesIn(kRefused), vxtest::ByName());

// "Shared key A" listed under the identifier of "Lonely key" (45) in the PrKDF.
struct SharedIdCase {
    const char* key;
    // How many certificates the deletion should report, issuers included.
    int certificates;
    std::vector<std::string> keysLeft;  // of the two keys with identifier 45
    std::vector<std::string> certsGone;
};

void PrintTo(const SharedIdCase& c, std::ostream* os) {
    *os << c.key;
}

// Deleting "Lonely key" takes its certificate and the issuer CA 1, hence 2; deleting "Shared key
// A" takes none, so the certificate list must keep its size.
const SharedIdCase kSharedId[] = {
    {"Lonely key", 2, {"Shared key A"}, {"Lonely key", "CA 1"}},
    {"Shared key A", 0, {"Lonely key"}, {}},
};

class SharedIdDeletion : public DamagedDeletion,
                         public ::testing::WithParamInterface<SharedIdCase> {};

TEST_P(SharedIdDeletion, OnlyTheChosenKeyGoes) {
    const SharedIdCase& c = GetParam();
    // Only the private key's entry gets the new identifier; the public key and certificate
    // directories stay as they were.
    connectTo(changed(
        entry(layout::kPrkdf, kPrkdf, "Shared key A", [](pkcs15::Object& o) { o.id = {0x45}; })));
    const std::vector<std::string> certsBefore = onCard(SC_PKCS15_TYPE_CERT);

    const cardtool::KeyDeletion d = deleteByLabel(c.key);
    EXPECT_EQ(d.code, 0) << d.output.text();
    EXPECT_EQ(d.certificates, c.certificates);

    const std::vector<std::string> keys = onCard(SC_PKCS15_TYPE_PRKEY);
    EXPECT_EQ(keys.size(), 8u);
    // Checked by label, because the identifier 45 no longer tells the two keys apart.
    EXPECT_FALSE(contains(keys, std::string(c.key)));
    for (const auto& k : c.keysLeft)
        EXPECT_TRUE(contains(keys, k)) << k;
    const std::vector<std::string> certs = onCard(SC_PKCS15_TYPE_CERT);
    EXPECT_EQ(certs.size(), certsBefore.size() - c.certsGone.size());
    for (const auto& gone : c.certsGone)
        EXPECT_FALSE(contains(certs, gone)) << gone;
    // The key that stays keeps its key file.
    const size_t keyFiles = applicationFiles(counted[0]->card().snapshot()).count(0x5102);
    // File 5102 goes with "Shared key A": none is left when that key is chosen, one when "Lonely
    // key" is. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(keyFiles, std::string(c.key) == "Shared key A" ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, SharedIdDeletion, ::testing::ValuesIn(kSharedId),
                         [](const auto& info) { return vxtest::caseName(info.param.key); });

// The key's certificate file holds bytes that are no certificate: the key and that certificate
// go, the issuers are not looked for and stay, and the message says so.
TEST_F(DamagedDeletion, UndecodableCertificateGoesWithoutItsIssuers) {
    // The bytes are well-formed DER, a SEQUENCE of 3 bytes holding the INTEGER 0, but no
    // certificate. The certificate directory is untouched and still decodes, so the deletion is
    // not refused.
    const simcard::CardModel model =
        changed(file({0x5015, 0x5501}, {0x30, 0x03, 0x02, 0x01, 0x00}));
    connectTo(model);
    const cardtool::KeyDeletion d = deleteByLabel("Lonely key");
    EXPECT_EQ(d.code, 0) << d.output.text();
    EXPECT_EQ(d.output.paragraphs,
              (std::vector<std::string>{"Deleted 1 private key and 1 certificate(s)\n",
                                        "The key's certificate could not be decoded: its "
                                        "issuers were not looked for and stay on the card\n"}));
    EXPECT_FALSE(contains(onCard(SC_PKCS15_TYPE_PRKEY), std::string("Lonely key")));
    const std::vector<std::string> certs = onCard(SC_PKCS15_TYPE_CERT);
    EXPECT_FALSE(contains(certs, std::string("Lonely key")));
    EXPECT_TRUE(contains(certs, std::string("CA 1")));
    // 13 certificates less the key's own leaves 12, so no issuer went with it.
    EXPECT_EQ(certs.size(), 8u + 5u - 1u);
    // The certificate's file must be gone too, not just its directory entry.
    EXPECT_EQ(applicationFiles(counted[0]->card().snapshot()).count(0x5501), 0u);
}

}  // namespace
