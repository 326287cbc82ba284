// Binding, listing and reading objects; directory decoders; paths and files.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pin.h"

using namespace cardlib_test;

namespace {

sc_pkcs15_id_t id_of(const char* hex) {
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id(hex, &id);
    return id;
}

// The cast is unchecked: o must be a certificate object.
const sc_pkcs15_cert_info_t& cert_info(const sc_pkcs15_object_t* o) {
    return *static_cast<const sc_pkcs15_cert_info_t*>(o->data);
}

// Three keys, a chain of two CAs, padded directories.
const simcard::CardModel& several_keys() {
    // Built on first use and then shared, which saves generating the keys again and lets a test
    // compare what it reads with the very model it bound.
    static const simcard::CardModel model = [] {
        using simcard::KeyUse;
        simcard::CardProfile p =
            vxtest::testProfile({.keys = {KeyUse::Sign, KeyUse::Decrypt, KeyUse::Both},
                                 .labelled = false,
                                 .caCount = 2});
        // Leaves filler after the last directory entry, so a decoder has to recognise the end of
        // the entries and not just the end of the file.
        p.directory_padding = 40;
        return simcard::build_card(p);
    }();
    return model;
}

}  // namespace

TEST_F(CardTest, BindReadsTokenInfoAndObjects) {
    bind(vxtest::demoCard());
    EXPECT_EQ(p15->magic, 0x10203040u);
    EXPECT_STREQ(p15->label, "Vaultix card");
    EXPECT_STREQ(p15->manufacturer_id, "Vaultix");
    EXPECT_STREQ(p15->serial_number, "010203040506");
    // Without an array the call only counts.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 3);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x100, nullptr, 0), 2);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x600, nullptr, 0), 2);
    sc_pkcs15_object_t* objs[2];
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x601, objs, 2), 2);
    // The user PIN comes before the PUK; other tests fetch them by these positions.
    const auto* pin = static_cast<sc_pkcs15_pin_info_t*>(objs[0]->data);
    EXPECT_EQ(pin->reference, 1);
    EXPECT_EQ(pin->flags & 0xC0, 0u);
    EXPECT_NE(static_cast<sc_pkcs15_pin_info_t*>(objs[1]->data)->flags & 0x40, 0u);
    // With an array the result is the number stored, here one of three.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, objs, 1), 1);  // at most max
    EXPECT_STREQ(object(0x100, 0)->label, "Signature key");
    // User certificates come before those of the CAs, so index 2 is the CA.
    EXPECT_FALSE(cert_info(object(0x401, 0)).authority);
    EXPECT_TRUE(cert_info(object(0x401, 2)).authority);
}

TEST_F(CardTest, FindCallsByIdentifier) {
    bind(vxtest::demoCard());
    sc_pkcs15_id_t id = id_of("45");
    sc_pkcs15_object_t* found = nullptr;
    EXPECT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &found), 0);
    // The find calls hand out the binding's own object, not a copy, so the caller must not release
    // it.
    EXPECT_EQ(found, object(0x401, 0));
    EXPECT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &id, &found), 0);
    sc_pkcs15_object_t* keys[4];
    int count = 4;
    EXPECT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &id, keys, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(keys[0], object(0x100, 0));
    sc_pkcs15_id_t none = id_of("99");
    EXPECT_EQ(sc_pkcs15_find_cert_by_id(p15, &none, &found), -1407);
    EXPECT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &none, &found), -1407);
    // Set again because the call above left 1 in it, which would now be read as the room in the
    // array.
    count = 4;
    EXPECT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &none, keys, &count), -1407);
    EXPECT_EQ(count, 0);
}

TEST_F(CardTest, CertificatesReadAsStoredOnTheCard) {
    bind(several_keys());
    const int n = sc_pkcs15_get_objects(p15, 0x401, nullptr, 0);
    ASSERT_EQ(n, 5);  // three users, two CAs
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x100, nullptr, 0), 3);
    for (int i = 0; i < n; ++i) {
        const sc_pkcs15_cert_info_t& info = cert_info(object(0x401, i));
        SCOPED_TRACE(sc_print_path(&info.path));
        sc_pkcs15_cert_t* cert = nullptr;
        ASSERT_EQ(sc_pkcs15_read_certificate(p15, &info, &cert), 0);
        simcard::FilePath fp;
        // Turns the path bytes into 16-bit file identifiers for the model, which leaves out the
        // master file: 3F 00 50 15 44 01 starts at index 2 and gives 0x5015, 0x4401.
        for (size_t b = 2; b + 1 < info.path.len; b += 2)
            fp.push_back(static_cast<uint16_t>(info.path.value[b] << 8 | info.path.value[b + 1]));
        const auto& expected = several_keys().find(fp)->data;
        // Length and content must both match, so filler read along with the certificate would fail
        // here.
        EXPECT_EQ(std::vector<u8>(cert->data, cert->data + cert->data_len), expected);
        sc_pkcs15_free_certificate(cert);
    }
}

TEST_F(CardTest, DecodersWalkDirectoryFilesToTheEnd) {
    bind(several_keys());
    using Decoder = int (*)(sc_pkcs15_card_t*, sc_pkcs15_object_t*, const u8**, size_t*);
    struct Case {
        const char* path;
        Decoder decode;
        unsigned type;
    };
    const Case cases[] = {
        {"3F0050154401", sc_pkcs15_decode_aodf_entry, 0x600},
        {"3F0050154402", sc_pkcs15_decode_prkdf_entry, 0x100},
        {"3F0050154403", sc_pkcs15_decode_pukdf_entry, 0x200},
        {"3F0050154404", sc_pkcs15_decode_cdf_entry, 0x400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        sc_path_t path;
        sc_format_path(c.path, &path);
        u8* buf = nullptr;
        size_t len = 0;
        ASSERT_EQ(sc_pkcs15_read_file(p15, &path, &buf, &len), 0);
        // The decoder moves p and left along the file, so buf has to keep the start for free().
        const u8* p = buf;
        size_t left = len;
        int entries = 0;
        sc_pkcs15_object_t obj;
        int r;
        // Each successful call takes one entry and leaves p at the next.
        while ((r = c.decode(p15, &obj, &p, &left)) == 0) {
            // The binding lists its objects in file order, so the nth entry belongs to the nth
            // object.
            EXPECT_STREQ(obj.label, object(c.type, entries)->label);
            ++entries;
        }
        // -1403 is the regular end of the entries; another code would mean that one could not be
        // decoded.
        EXPECT_EQ(r, -1403);
        // Guards against a decoder that stops early, which the loop alone would not notice.
        EXPECT_EQ(entries, sc_pkcs15_get_objects(p15, c.type, nullptr, 0));
        free(buf);
    }
}

TEST_F(CardTest, DataObjectEntryGivesLabelAndPath) {
    bind(vxtest::demoCard());
    // opaqueDO { {label "Notes"}, {}, [1] { Path { 3F0050157001 } } }
    const u8 entry[] = {0x30, 0x17, 0x30, 0x07, 0x0C, 0x05, 'N',  'o',  't',
                        'e',  's',  0x30, 0x00, 0xA1, 0x0A, 0x30, 0x08, 0x04,
                        0x06, 0x3F, 0x00, 0x50, 0x15, 0x70, 0x01, 0x00, 0x00};
    // The outer length 0x17 is 23: 9 bytes for the label sequence, 2 for the empty one and 12 for
    // the path. With its 2-byte header the entry takes 25 of the 27 bytes.
    const u8* p = entry;
    size_t left = sizeof entry;
    sc_pkcs15_object_t obj;
    ASSERT_EQ(sc_pkcs15_decode_dodf_entry(p15, &obj, &p, &left), 0);
    EXPECT_STREQ(obj.label, "Notes");
    EXPECT_STREQ(sc_print_path(&static_cast<sc_pkcs15_data_info_t*>(obj.data)->path),
                 "3F0050157001");
    // Only the two zero bytes are left, and they count as the end, not as a broken entry.
    EXPECT_EQ(sc_pkcs15_decode_dodf_entry(p15, &obj, &p, &left), -1403);
}

// A decoded entry's info is given back when the caller is done with it (a check decodes every
// directory again and keeps nothing); the binding's own objects are not.
TEST_F(CardTest, DecodedEntryIsReleasedOnce) {
    bind(vxtest::demoCard());
    sc_path_t path;
    sc_format_path("3F0050154402", &path);
    u8* buf = nullptr;
    size_t len = 0;
    ASSERT_EQ(sc_pkcs15_read_file(p15, &path, &buf, &len), 0);
    const u8* p = buf;
    size_t left = len;
    sc_pkcs15_object_t obj;
    ASSERT_EQ(sc_pkcs15_decode_prkdf_entry(p15, &obj, &p, &left), 0);
    // The file buffer goes first, so the release below has to work without it.
    free(buf);
    EXPECT_EQ(sc_pkcs15_free_decoded_entry(p15, &obj), 0);
    EXPECT_EQ(obj.data, nullptr);
    // A second release is answered with -1407 and frees nothing twice.
    EXPECT_EQ(sc_pkcs15_free_decoded_entry(p15, &obj), -1407);
    // A shallow copy: its data pointer is the one the binding still uses, so releasing it would
    // pull the info from under the bound object.
    sc_pkcs15_object_t bound = *object(0x100, 0);
    EXPECT_EQ(sc_pkcs15_free_decoded_entry(p15, &bound), -1407);
    EXPECT_NE(object(0x100, 0)->data, nullptr);
    EXPECT_STREQ(object(0x100, 0)->label, bound.label);
}

TEST_F(CardTest, ListAndDeleteFilesOfTheApplication) {
    bind(vxtest::demoCard());
    sc_path_t app;
    sc_format_path("3F005015", &app);
    // Listing and deleting by file identifier work on the selected directory, hence the select
    // before them here and below.
    ASSERT_EQ(sc_select_file(card, &app, nullptr), 0);
    u8 listing[256];
    int n = sc_list_files(card, listing, sizeof listing);
    ASSERT_GT(n, 0);
    // The listing is a row of two-byte identifiers. The count is passed in because a later,
    // shorter listing leaves old bytes behind it in the buffer.
    auto has = [&](int count, u8 hi, u8 lo) {
        for (int i = 0; i + 1 < count; i += 2)
            if (listing[i] == hi && listing[i + 1] == lo) return true;
        return false;
    };
    EXPECT_TRUE(has(n, 0x44, 0x03));
    sc_path_t pukdf;
    sc_format_path("4403", &pukdf);
    // Two bytes other than 3F00 make a file identifier, looked up in the current directory, not a
    // path from the master file.
    EXPECT_EQ(pukdf.type, SC_PATH_TYPE_FILE_ID);
    EXPECT_NE(sc_delete_file(card, &pukdf), 0);  // no PIN verified: no write access
    sc_pkcs15_object_t* pin = object(0x601);
    ASSERT_EQ(sc_pkcs15_verify_pin(p15, pin, reinterpret_cast<const u8*>("1234"), 4), 0);
    // Selected again so that the delete does not depend on where the PIN check left the card.
    ASSERT_EQ(sc_select_file(card, &app, nullptr), 0);
    EXPECT_EQ(sc_delete_file(card, &pukdf), 0);
    ASSERT_EQ(sc_select_file(card, &app, nullptr), 0);
    // One file fewer is two bytes fewer.
    EXPECT_EQ(sc_list_files(card, listing, sizeof listing), n - 2);
    EXPECT_FALSE(has(n - 2, 0x44, 0x03));
    sc_format_path("3F0050154403", &pukdf);
    EXPECT_EQ(sc_select_file(card, &pukdf, nullptr), -1201);
}

TEST(CardlibPaths, FormatPrintCompareAndDump) {
    struct Case {
        const char* text;
        size_t len;
        int type;
        const char* printed;
    };
    // Colons and letter case do not matter, and 3F00 alone still counts as a path. Bad input gives
    // an empty path, and one byte over the limit of 16 empties it too instead of cutting it.
    const Case cases[] = {
        {"3F005015", 4, SC_PATH_TYPE_PATH, "3F005015"},
        {"3f:00:50:15:44:01", 6, SC_PATH_TYPE_PATH, "3F0050154401"},
        {"4401", 2, SC_PATH_TYPE_FILE_ID, "4401"},
        {"3F00", 2, SC_PATH_TYPE_PATH, "3F00"},
        {"3F0", 0, SC_PATH_TYPE_PATH, ""},                                 // odd digit count
        {"zz", 0, SC_PATH_TYPE_PATH, ""},                                  // not hex
        {"3F00501544014402440344044405440644", 0, SC_PATH_TYPE_PATH, ""},  // 17 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sc_path_t p;
        sc_format_path(c.text, &p);
        EXPECT_EQ(p.len, c.len);
        EXPECT_EQ(p.type, c.type);
        EXPECT_STREQ(sc_print_path(&p), c.printed);
    }
    sc_path_t a, b;
    sc_format_path("3F005015", &a);
    sc_format_path("3F:00:50:15", &b);
    // Returns true for equal paths, unlike memcmp; a path that is only the beginning of the other
    // is not equal.
    EXPECT_TRUE(sc_compare_path(&a, &b));
    sc_format_path("3F0050", &b);
    EXPECT_FALSE(sc_compare_path(&a, &b));
    // Room for four digits and the terminator. The call reports the error but still leaves the two
    // whole bytes that fit.
    char small[5];
    EXPECT_EQ(sc_print_path_to(&a, small, sizeof small), SC_ERROR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "3F00");

    const u8 bytes[18] = {0x44, 0x01, 0x44, 0x02};
    char dump[200];
    sc_hex_dump(bytes, 4, dump, sizeof dump);
    EXPECT_STREQ(dump, "44 01 44 02\n");
    sc_hex_dump(bytes, 18, dump, sizeof dump);
    // Sixteen bytes take 32 digits and 15 spaces, so the newline stands at index 47.
    EXPECT_EQ(std::string(dump).find('\n'), 47u);  // 16 bytes a line
    char tiny[8];
    sc_hex_dump(bytes, 18, tiny, sizeof tiny);
    // Two bytes with their spaces take 6 characters; the digits of a third and the terminator
    // would need 9, and there are 8.
    EXPECT_STREQ(tiny, "44 01 ");  // cut to fit, terminated
}
