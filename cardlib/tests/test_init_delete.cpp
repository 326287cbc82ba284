// Deleting an object takes its entry and its own file, nothing else: a path that names a DF, a
// directory file, another object's file or a file of another kind is refused with nothing
// written, and the card binds and lists every object as before.
#include <functional>
#include <map>
#include <string>

#include "cardlib/errors.h"
#include "init_fixture.h"
#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "testing/case_names.h"

using namespace cardlib_test;

namespace {

namespace layout = simcard::layout;

// Every file of the card with its contents, by path.
std::map<std::string, simcard::Bytes> filesOf(const simcard::FileNode& node,
                                              const std::string& at = "") {
    std::map<std::string, simcard::Bytes> out;
    const simcard::Bytes fid = {uint8_t(node.fid >> 8), uint8_t(node.fid)};
    const std::string here = at + simcard::to_hex(fid);
    out[here] = node.data;
    for (const auto& c : node.children)
        out.merge(filesOf(c, here + "/"));
    return out;
}

// The demo card with entry index of a directory pointed at another path.
simcard::CardModel withPath(const simcard::FilePath& directory, pkcs15::ObjectClass cls,
                            size_t index, const simcard::Bytes& path) {
    simcard::CardModel model = vxtest::demoCard();
    auto entries = pkcs15::decode_directory(cls, model.find(directory)->data);
    entries.value->at(index).path = path;
    model.put_file(directory, pkcs15::encode_directory(*entries.value));
    // A file nothing names, of each kind the tests point objects at.
    model.put_file({0x5015, 0x5599}, {0x30, 0x00});
    return model;
}

struct RefusedCase {
    const char* name;
    simcard::FilePath directory;
    pkcs15::ObjectClass cls;
    unsigned type;
    simcard::Bytes path;  // where entry 0 (key 45 or its certificate) points
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

const RefusedCase kRefused[] = {
    {"PublicKeyNamesTheOdf",
     layout::kPukdf,
     pkcs15::ObjectClass::PublicKey,
     SC_PKCS15_TYPE_PUBKEY,
     {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31}},
    {"PublicKeyNamesTheCdf",
     layout::kPukdf,
     pkcs15::ObjectClass::PublicKey,
     SC_PKCS15_TYPE_PUBKEY,
     {0x3F, 0x00, 0x50, 0x15, 0x44, 0x04}},
    {"PublicKeyNamesTokenInfo",
     layout::kPukdf,
     pkcs15::ObjectClass::PublicKey,
     SC_PKCS15_TYPE_PUBKEY,
     {0x3F, 0x00, 0x50, 0x15, 0x50, 0x32}},
    {"PublicKeyNamesEfDir",
     layout::kPukdf,
     pkcs15::ObjectClass::PublicKey,
     SC_PKCS15_TYPE_PUBKEY,
     {0x3F, 0x00, 0x2F, 0x00}},
    {"PublicKeyNamesAnotherKeysCertificate",
     layout::kPukdf,
     pkcs15::ObjectClass::PublicKey,
     SC_PKCS15_TYPE_PUBKEY,
     {0x3F, 0x00, 0x50, 0x15, 0x55, 0x02}},
    {"CertificateNamesTheCaCertificate",
     layout::kCdf,
     pkcs15::ObjectClass::Certificate,
     SC_PKCS15_TYPE_CERT,
     {0x3F, 0x00, 0x50, 0x15, 0x55, 0x03}},
    {"CertificateNamesAKeyFile",
     layout::kCdf,
     pkcs15::ObjectClass::Certificate,
     SC_PKCS15_TYPE_CERT,
     {0x3F, 0x00, 0x50, 0x15, 0x51, 0x02}},
    {"PrivateKeyNamesTheApplication",
     layout::kPrkdf,
     pkcs15::ObjectClass::PrivateKey,
     SC_PKCS15_TYPE_PRKEY,
     {0x3F, 0x00, 0x50, 0x15}},
    {"PrivateKeyNamesATransparentFile",
     layout::kPrkdf,
     pkcs15::ObjectClass::PrivateKey,
     SC_PKCS15_TYPE_PRKEY,
     {0x3F, 0x00, 0x50, 0x15, 0x55, 0x99}},
};

class RefusedDeletion : public CardTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedDeletion, WritesNothingAndTheCardListsEveryObject) {
    const RefusedCase& c = GetParam();
    const simcard::CardModel model = withPath(c.directory, c.cls, 0, c.path);
    bind(model);
    install_profile();
    cache_user_pin();
    sc_profile* profile = nullptr;
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    int counts[3];
    const unsigned classes[3] = {SC_PKCS15_TYPE_PRKEY, SC_PKCS15_TYPE_PUBKEY, SC_PKCS15_TYPE_CERT};
    for (int i = 0; i < 3; ++i)
        counts[i] = sc_pkcs15_get_objects(p15, classes[i], nullptr, 0);
    sc_pkcs15_object_t* obj = object(c.type);
    ASSERT_NE(obj, nullptr);

    EXPECT_EQ(sc_pkcs15init_check_deletion(p15, obj), SC_ERROR_NOT_ALLOWED);
    EXPECT_EQ(sc_pkcs15init_delete_object(p15, profile, obj), SC_ERROR_NOT_ALLOWED);
    sc_pkcs15init_unbind(profile);
    sc_keycache_clear();

    EXPECT_EQ(filesOf(vcard->snapshot().mf), filesOf(model.mf));
    sc_pkcs15_unbind(p15);
    p15 = nullptr;
    ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sc_pkcs15_get_objects(p15, classes[i], nullptr, 0), counts[i]) << classes[i];
}

INSTANTIATE_TEST_SUITE_P(Paths, RefusedDeletion, ::testing::ValuesIn(kRefused), vxtest::ByName());

// The object's own file goes, and only it.
TEST_F(InitCardTest, DeletionTakesTheEntryAndItsOwnFile) {
    const auto before = filesOf(vcard->snapshot().mf);
    sc_pkcs15_object_t* key = object(SC_PKCS15_TYPE_PRKEY);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(sc_pkcs15init_check_deletion(p15, key), 0);
    ASSERT_EQ(sc_pkcs15init_delete_object(p15, profile, key), 0);
    auto after = filesOf(vcard->snapshot().mf);
    EXPECT_EQ(after.erase("3F00/5015/5101"), 0u);
    EXPECT_EQ(after.size() + 1, before.size());
    EXPECT_EQ(sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_PRKEY, nullptr, 0), 1);
}

// A directory that could not be read may list an object that uses the file: refused.
TEST_F(CardTest, DeletionRefusedWhileADirectoryIsUnknown) {
    simcard::CardModel model = vxtest::demoCard();
    model.put_file(layout::kCdf, {0x30, 0x10, 0x30, 0x02, 0x0C});
    bind(model);
    install_profile();
    cache_user_pin();
    sc_profile* profile = nullptr;
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    sc_pkcs15_object_t* key = object(SC_PKCS15_TYPE_PRKEY);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(sc_pkcs15init_delete_object(p15, profile, key), SC_ERROR_INVALID_ASN1_OBJECT);
    sc_pkcs15init_unbind(profile);
    sc_keycache_clear();
    EXPECT_EQ(filesOf(vcard->snapshot().mf), filesOf(model.mf));
}

}  // namespace
