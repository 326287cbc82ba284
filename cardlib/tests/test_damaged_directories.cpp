// A card whose object directories are damaged still binds, so that it can be examined: the
// class of a damaged directory gives its code, never an empty list, and no write rewrites
// it. Data objects (the DODF) are read at bind.
#include <algorithm>
#include <vector>

#include "cardlib/errors.h"
#include "init_fixture.h"
#include "pkcs15/codec.h"

using namespace cardlib_test;

namespace {

// These paths start below the MF, while paths inside the directories are full: {0x5015, 0x4404}
// here is 3F 00 50 15 44 04 in an ODF entry.
const simcard::FilePath kCdf = {0x5015, 0x4404};
const simcard::FilePath kPrkdf = {0x5015, 0x4402};
const simcard::FilePath kDodf = {0x5015, 0x4405};
const simcard::FilePath kOdf = {0x5015, 0x5031};

// Decodes the ODF, lets the caller edit the entries and stores it encoded again. The model is
// taken by value, so the caller's own stays as it was. The ODF must decode, as the result is used
// unchecked, and change is a plain function pointer, so a lambda passed here cannot capture.
simcard::CardModel withOdf(simcard::CardModel model,
                           void (*change)(std::vector<pkcs15::OdfEntry>&)) {
    auto odf = pkcs15::decode_odf(model.find(kOdf)->data);
    change(*odf.value);
    model.put_file(kOdf, pkcs15::encode_odf(*odf.value));
    return model;
}

// opaqueDO { {label "Notes"}, {}, [1] { Path { 3F0050155001 } } }
const simcard::Bytes kDataObject = {0x30, 0x17, 0x30, 0x07, 0x0C, 0x05, 'N',  'o',  't',
                                    'e',  's',  0x30, 0x00, 0xA1, 0x0A, 0x30, 0x08, 0x04,
                                    0x06, 0x3F, 0x00, 0x50, 0x15, 0x50, 0x01};

// A data object needs three things on the card: the DODF with the entry, the file 5001 that the
// entry names, and an ODF entry that leads to the DODF. Passing another entry damages the DODF
// alone.
simcard::CardModel withDataObject(const simcard::Bytes& entry = kDataObject) {
    simcard::CardModel model = vxtest::demoCard();
    model.put_file(kDodf, entry);
    model.put_file({0x5015, 0x5001}, {0x01});
    return withOdf(model, [](std::vector<pkcs15::OdfEntry>& odf) {
        pkcs15::OdfEntry e;
        e.kind = pkcs15::OdfKind::DataObjects;
        e.path = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x05};
        odf.push_back(e);
    });
}

sc_pkcs15_id_t id45() {
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id("45", &id);
    return id;
}

}  // namespace

TEST_F(CardTest, UndecodableDirectoryBindsAndItsClassGivesTheCode) {
    simcard::CardModel model = vxtest::demoCard();
    // The outer SEQUENCE claims 16 bytes and 3 follow; the inner one claims 2 and has 1. No entry
    // can be decoded from it.
    model.put_file(kCdf, {0x30, 0x10, 0x30, 0x02, 0x0C});
    bind(model);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), -1401);
    sc_pkcs15_object_t* obj = nullptr;
    const sc_pkcs15_id_t id = id45();
    // A search by id gives the directory's code as well, not the "not found" code, since the
    // certificate may be there but cannot be seen.
    EXPECT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &obj), -1401);
    // The other classes are listed as usual.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_PRKEY, nullptr, 0), 2);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_AUTH_PIN, nullptr, 0), 2);
    // The public key with the same id is still found: the damage stays within one class.
    EXPECT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &id, &obj), 0);
}

TEST_F(CardTest, UnreadableDirectoryBindsAndItsClassGivesTheCode) {
    bind(withOdf(vxtest::demoCard(), [](std::vector<pkcs15::OdfEntry>& odf) {
        for (auto& e : odf)
            if (e.kind == pkcs15::OdfKind::PrivateKeys)
                e.path = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x99};
    }));
    // No file has the id 4499, so the class keeps the file-not-found code from the read, distinct
    // from the -1401 of a directory that was read but did not decode.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_PRKEY, nullptr, 0), -1201);
    sc_pkcs15_object_t* keys[2];
    // Goes in as the number of places in keys.
    int count = 2;
    const sc_pkcs15_id_t id = id45();
    EXPECT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &id, keys, &count), -1201);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), 3);
}

TEST_F(CardTest, DataObjectsAreReadAtBind) {
    bind(withDataObject());
    sc_pkcs15_object_t* objs[2];
    ASSERT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_DATA_OBJECT, objs, 2), 1);
    EXPECT_STREQ(objs[0]->label, "Notes");
    EXPECT_STREQ(sc_print_path(&static_cast<sc_pkcs15_data_info_t*>(objs[0]->data)->path),
                 "3F0050155001");
}

// A label whose length runs past the attributes that hold it is damage, not an empty label.
TEST_F(CardTest, DataObjectWithAnInnerLengthPastItsOuterOneIsRefused) {
    simcard::Bytes entry = kDataObject;
    // The attributes hold 7 bytes: 2 of tag and length and 5 of text. With a length of 6 the label
    // would need 8, while the outer lengths still add up, so only a check of the inner length
    // against its own SEQUENCE can notice.
    entry[5] = 0x06;  // the label "Notes" claims one byte past its SEQUENCE
    bind(withDataObject(entry));
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_DATA_OBJECT, nullptr, 0), -1401);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), 3);
}

// The damage is in the CDF while the DODF is sound, so the test covers a write to the damaged
// directory and a write to a good one beside it. Profile and PIN are both in place, so neither can
// be the reason for a refusal.
TEST_F(CardTest, WritesNeverRewriteADamagedDirectory) {
    simcard::CardModel model = withDataObject();
    const simcard::Bytes certificate = model.find({0x5015, 0x5501})->data;
    const simcard::Bytes damaged = {0x30, 0x10, 0x30, 0x02, 0x0C};
    model.put_file(kCdf, damaged);
    bind(model);
    install_profile();
    cache_user_pin();
    sc_profile* profile = nullptr;
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    const auto filesBefore = vcard->snapshot().find({0x5015})->children.size();

    sc_pkcs15init_certargs_t args{};
    args.der_encoded.value = const_cast<u8*>(certificate.data());
    args.der_encoded.len = certificate.size();
    // The refusal must come before the certificate's own file is created; the count of files under
    // 5015 at the end would show one left behind.
    EXPECT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), -1401);
    sc_pkcs15_object_t* data[1];
    ASSERT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_DATA_OBJECT, data, 1), 1);
    // The entry to delete is in a sound directory, but the unreadable CDF might name the same
    // file, so this is refused too.
    EXPECT_NE(sc_pkcs15init_delete_object(p15, profile, data[0]), 0);

    // Compares the bytes on the card itself, not the library's view of them.
    const simcard::CardModel after = vcard->snapshot();
    EXPECT_EQ(after.find(kCdf)->data, damaged);
    EXPECT_EQ(after.find(kDodf)->data, kDataObject);
    EXPECT_EQ(after.find({0x5015})->children.size(), filesBefore);
    sc_pkcs15init_unbind(profile);
    sc_keycache_clear();
}

// An ODF entry that names EF.DIR, the ODF or TokenInfo names no object directory, whatever
// those bytes decode to: its class gives the code.
TEST_F(CardTest, DirectoryNamingAFixedFileIsUnknown) {
    const simcard::Bytes fixed[] = {{0x3F, 0x00, 0x2F, 0x00},
                                    {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31},
                                    {0x3F, 0x00, 0x50, 0x15, 0x50, 0x32}};
    for (const auto& path : fixed) {
        SCOPED_TRACE(simcard::to_hex(path));
        simcard::CardModel model = vxtest::demoCard();
        auto odf = pkcs15::decode_odf(model.find(kOdf)->data);
        // Only the certificate directory is redirected, so the private keys must still be listed.
        for (auto& e : *odf.value)
            if (e.kind == pkcs15::OdfKind::Certificates) e.path = path;
        model.put_file(kOdf, pkcs15::encode_odf(*odf.value));
        bind(model);
        EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), -1401);
        EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_PRKEY, nullptr, 0), 2);
        // Ends the row by hand so that the next path gets a fresh card. The pointers are nulled
        // because the framework calls TearDown once more after the last row, which must not
        // release them twice.
        TearDown();
        p15 = nullptr;
        card = nullptr;
        ctx = nullptr;
    }
}
