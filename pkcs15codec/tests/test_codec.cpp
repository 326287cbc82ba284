/*
 * Checks the PKCS#15 codec by encoding objects, directories and card files, decoding them again
 * and comparing the results, and by giving it damaged bytes that it must refuse. Small builders
 * supply filled objects that the tests then vary, while others assemble entries by hand with one
 * wrong length. Some encodings are also compared with literal bytes or passed to the openssl
 * program, so a mistake shared by encoder and decoder can still show up. Those openssl checks need
 * the program on the PATH and a writable temporary folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pkcs15/codec.h"

using namespace pkcs15;

namespace {

// Sets the optional key reference as well as the modulus length, so both are exercised. Its
// auth_id 01 equals the id of user_pin(), the way a key names the PIN that guards it. The public
// key test case starts from this object too.
Object private_key(Bytes id, uint32_t bits, uint32_t usage) {
    Object o;
    o.object_class = ObjectClass::PrivateKey;
    o.label = "Signature key";
    o.flags = object_flags::kPrivate | object_flags::kModifiable;
    o.auth_id = {0x01};
    o.id = std::move(id);
    o.usage = usage;
    o.access_flags = access_flags::kSensitive | access_flags::kAlwaysSensitive;
    o.key_reference = 2;
    o.modulus_length = bits;
    o.path = {0x3F, 0x00, 0x50, 0x15, 0x51, 0x02};
    return o;
}

// Gives every optional PIN field a value; a test that needs one absent resets it. The minimum
// length 4 differs from the stored and maximum length 8, so swapping the minimum with either would
// show.
Object user_pin() {
    Object o;
    o.object_class = ObjectClass::Pin;
    o.label = "User PIN";
    o.flags = object_flags::kPrivate;
    o.auth_id = {0x02};
    o.id = {0x01};
    o.pin.flags = pin_flags::kLocal | pin_flags::kInitialized | pin_flags::kNeedsPadding;
    o.pin.min_length = 4;
    o.pin.stored_length = 8;
    o.pin.max_length = 8;
    o.pin.reference = 1;
    o.pin.pad_char = 0xFF;
    o.pin.path = {0x3F, 0x00, 0x50, 0x15};
    return o;
}

// Sets neither flags nor auth_id, so the round trip also covers an object that keeps its defaults
// there.
Object certificate(Bytes id, bool authority) {
    Object o;
    o.object_class = ObjectClass::Certificate;
    o.label = authority ? "CA" : "User";
    o.id = std::move(id);
    o.authority = authority;
    o.path = {0x3F, 0x00, 0x50, 0x15, 0x55, 0x01};
    return o;
}

// Compares field by field with EXPECT, so one run names every field that differs. The object class
// isn't compared, since the caller itself passes it to decode_object. A field added to Object is
// covered only once it has a line here.
void expect_same(const Object& a, const Object& b) {
    EXPECT_EQ(a.label, b.label);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.auth_id, b.auth_id);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.usage, b.usage);
    EXPECT_EQ(a.native, b.native);
    EXPECT_EQ(a.access_flags, b.access_flags);
    EXPECT_EQ(a.key_reference, b.key_reference);
    EXPECT_EQ(a.modulus_length, b.modulus_length);
    EXPECT_EQ(a.authority, b.authority);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.pin.flags, b.pin.flags);
    EXPECT_EQ(a.pin.type, b.pin.type);
    EXPECT_EQ(a.pin.min_length, b.pin.min_length);
    EXPECT_EQ(a.pin.stored_length, b.pin.stored_length);
    EXPECT_EQ(a.pin.max_length, b.pin.max_length);
    EXPECT_EQ(a.pin.reference, b.pin.reference);
    EXPECT_EQ(a.pin.pad_char, b.pin.pad_char);
    EXPECT_EQ(a.pin.path, b.pin.path);
}

// Runs `openssl asn1parse` on the bytes: true when OpenSSL reads them as well-formed DER.
bool openssl_parses(const Bytes& der) {
    // The process id keeps test programs running side by side from sharing a file. Calls within
    // one process reuse the name, which works because each call removes the file before it
    // returns.
    const auto path =
        std::filesystem::temp_directory_path() / ("codec-" + std::to_string(::getpid()) + ".der");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before openssl opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    const std::string cmd =
        "openssl asn1parse -inform DER -in " + path.string() + " >/dev/null 2>&1";
    // The result is also nonzero when the shell can't find openssl, so a missing program looks the
    // same as badly formed DER.
    const int rc = std::system(cmd.c_str());
    std::filesystem::remove(path);
    return rc == 0;
}

TEST(Pkcs15Objects, EveryClassRoundTrips) {
    // Built from the private key sample, then turned into a public key that is not native and has
    // no key reference. This covers the other value of native and an absent optional field.
    Object public_key = private_key({0x45}, 1024, key_usage::kVerify);
    public_key.object_class = ObjectClass::PublicKey;
    public_key.native = false;
    public_key.key_reference.reset();
    Object pin_without_extras = user_pin();
    // Without these fields the decoder must report them as absent again, not as zero or as a
    // default pad character.
    pin_without_extras.pin.max_length.reset();
    pin_without_extras.pin.pad_char.reset();
    pin_without_extras.pin.path.clear();
    const Object objects[] = {
        private_key({0x45, 0x01}, 2048, key_usage::kSign | key_usage::kNonRepudiation),
        public_key,
        user_pin(),
        pin_without_extras,
        certificate({0x45}, false),
        certificate({0xCA, 0x01}, true),
    };
    for (const auto& o : objects) {
        const Bytes der = encode_object(o);
        auto back = decode_object(o.object_class, der);
        // ASSERT leaves the test at the first object that fails to decode, because expect_same
        // dereferences the value.
        ASSERT_TRUE(back) << o.label << ": " << back.error;
        expect_same(o, *back.value);
        EXPECT_TRUE(openssl_parses(der)) << o.label;
    }
}

// The minidriver reads fixed positions of these entries; the encoding must put them there.
TEST(Pkcs15Objects, PrivateKeyCarriesModulusAndPathWhereReadersLook) {
    // The lengths add up from the inside: the path element takes 8 bytes, its SEQUENCE 10, and the
    // modulus length 4 more (2048 is 0x0800, hence 02 02 08 00). That gives 0E for the inner
    // SEQUENCE and 10 for A1.
    const Bytes der = encode_object(private_key({0x45}, 2048, key_usage::kDecrypt));
    // ... A1 { 30 { 30 { 04 06 <path> } 02 02 08 00 } }
    const Bytes tail = {0xA1, 0x10, 0x30, 0x0E, 0x30, 0x08, 0x04, 0x06, 0x3F,
                        0x00, 0x50, 0x15, 0x51, 0x02, 0x02, 0x02, 0x08, 0x00};
    // Stepping back 18 bytes from the end below is valid only if the encoding is at least that
    // long.
    ASSERT_GE(der.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), der.end() - static_cast<long>(tail.size())));
}

TEST(Pkcs15Objects, PinAttributesHoldThreeLengthsReferenceAndPad) {
    const Bytes der = encode_object(user_pin());
    // In order: flags, type, minimum, stored and maximum length, reference under tag 80, pad
    // character. The flags are bits 1, 4 and 5 counted from the top of the octet, 0x40 + 0x08 +
    // 0x04 = 0x4C, with the lowest 2 bits unused. The type 0A 01 01 comes from the default, as
    // user_pin() sets none.
    const Bytes attrs = {0x03, 0x02, 0x02, 0x4C, 0x0A, 0x01, 0x01, 0x02, 0x01, 0x04, 0x02,
                         0x01, 0x08, 0x02, 0x01, 0x08, 0x80, 0x01, 0x01, 0x04, 0x01, 0xFF};
    EXPECT_NE(std::search(der.begin(), der.end(), attrs.begin(), attrs.end()), der.end());
}

TEST(Pkcs15Directories, ListEndsAtZeroPaddingAndSkipsOtherTypes) {
    Bytes file = encode_directory({certificate({0x45}, false), certificate({0xCA}, true)});
    const Bytes other_type = {0xA0, 0x03, 0x30, 0x01, 0x00};  // e.g. a non-X.509 certificate
    // Placed in front, so a reader that stopped at an unknown tag instead of skipping it would
    // return an empty list.
    file.insert(file.begin(), other_type.begin(), other_type.end());
    // Imitates a card file larger than its content: the zeros after the last entry must end the
    // list without an error or extra entries.
    file.resize(file.size() + 64, 0x00);
    auto list = decode_directory(ObjectClass::Certificate, file);
    ASSERT_TRUE(list) << list.error;
    // The size must be right before the two entries are indexed. Their differing authority flags
    // then show that the order was kept.
    ASSERT_EQ(list.value->size(), 2u);
    EXPECT_FALSE((*list.value)[0].authority);
    EXPECT_TRUE((*list.value)[1].authority);
}

TEST(Pkcs15Directories, DamagedEntriesAreReportedNotRead) {
    const Bytes good = encode_object(private_key({0x45}, 1024, key_usage::kSign));
    struct Case {
        const char* what;
        Bytes file;
    };
    // The first case keeps 20 bytes, fewer than the outer SEQUENCE claims. The second has an
    // INTEGER where the first inner SEQUENCE belongs. The third is well-formed, with lengths 2 + 8
    // = 0x0A, but ends before the [1] element that holds the path and modulus length.
    const Case cases[] = {
        {"cut in the middle", Bytes(good.begin(), good.begin() + 20)},
        {"not a PKCS15Object", {0x30, 0x03, 0x02, 0x01, 0x00}},
        {"no type attributes",
         {0x30, 0x0A, 0x30, 0x00, 0x30, 0x06, 0x04, 0x01, 0x45, 0x03, 0x01, 0x00}},
    };
    for (const auto& c : cases) {
        auto list = decode_directory(ObjectClass::PrivateKey, c.file);
        EXPECT_FALSE(list) << c.what;
        EXPECT_FALSE(list.error.empty()) << c.what;
    }
}

// An element whose length octet claims `extra` bytes more than its value holds: placed last in
// its enclosing element, it runs past it.
Bytes overlong(uint32_t tag, const Bytes& value, uint8_t extra) {
    Bytes element = der::tlv(tag, value);
    // Octet 1 is the length only for a one-octet tag and a value under 128 bytes, and the sum must
    // stay under 128 too. For example 0C 01 63 with extra 2 becomes 0C 03 63, while extra 0 leaves
    // the element sound.
    element[1] = static_cast<uint8_t>(element[1] + extra);
    return element;
}

// [1] typeAttributes holding one SEQUENCE of the parts.
Bytes type_attributes(std::initializer_list<Bytes> parts) {
    return der::constructed(der::context(1, true), {der::sequence(parts)});
}

// An inner length past its outer one refuses the object, whichever field it is: before, a
// label, a path or a flag whose length ran past its enclosing element read as absent.
TEST(Pkcs15Directories, AnInnerLengthPastItsOuterOneRefusesTheEntry) {
    using der::sequence;
    const Bytes path = {0x3F, 0x00, 0x50, 0x15, 0x55, 0x01};
    const Bytes id = der::octet_string(Bytes{0x45});
    // Each entry function builds the same object for any extra, so the sound and the damaged form
    // differ in one length octet. The lambdas capture nothing, as they must convert to plain
    // function pointers; id and path are therefore passed in.
    const struct {
        const char* what;
        ObjectClass object_class;
        Bytes (*entry)(uint8_t extra, const Bytes& id, const Bytes& path);
    } cases[] = {
        {"certificate label", ObjectClass::Certificate,
         [](uint8_t x, const Bytes& i, const Bytes& p) {
             // The label is the only element of its SEQUENCE, so two more claimed bytes reach past
             // it. The enclosing lengths are computed from the bytes really present and stay
             // correct.
             return sequence({sequence({overlong(der::kUtf8String, {'c'}, x)}), sequence({i}),
                              type_attributes({der::sequence({der::octet_string(p)})})});
         }},
        {"certificate authority", ObjectClass::Certificate,
         [](uint8_t x, const Bytes& i, const Bytes& p) {
             // The authority flag follows the id and closes its SEQUENCE, so the id is still
             // readable when the flag is not.
             return sequence({sequence({der::utf8_string("c")}),
                              sequence({i, overlong(der::kBoolean, {0xFF}, x)}),
                              type_attributes({der::sequence({der::octet_string(p)})})});
         }},
        {"certificate path", ObjectClass::Certificate,
         [](uint8_t x, const Bytes& i, const Bytes& p) {
             // Here the damage lies deepest: the path sits in a SEQUENCE inside the one that [1]
             // holds.
             return sequence(
                 {sequence({der::utf8_string("c")}), sequence({i}),
                  type_attributes({der::sequence({overlong(der::kOctetString, p, x)})})});
         }},
        {"key reference", ObjectClass::PrivateKey,
         [](uint8_t x, const Bytes& i, const Bytes& p) {
             // The key reference comes after id and usage, so it is the last element and its
             // excess length leaves the SEQUENCE.
             return sequence(
                 {sequence({der::utf8_string("k")}),
                  sequence(
                      {i, der::bit_string(key_usage::kSign), overlong(der::kInteger, {0x02}, x)}),
                  type_attributes({der::sequence({der::octet_string(p)}), der::integer(1024)})});
         }},
        {"key modulus length", ObjectClass::PrivateKey,
         [](uint8_t x, const Bytes& i, const Bytes& p) {
             // The damaged INTEGER follows the path's SEQUENCE. Its two value bytes 04 00 stand
             // for 1024, the same size that the key reference case encodes soundly.
             return sequence({sequence({der::utf8_string("k")}),
                              sequence({i, der::bit_string(key_usage::kSign)}),
                              type_attributes({der::sequence({der::octet_string(p)}),
                                               overlong(der::kInteger, {0x04, 0x00}, x)})});
         }},
        {"PIN pad character", ObjectClass::Pin,
         [](uint8_t x, const Bytes& i, const Bytes&) {
             // A PIN entry with only flags, one length and the pad character. It has no path, so
             // that parameter is unnamed.
             return sequence({sequence({der::utf8_string("PIN")}), sequence({i}),
                              type_attributes({der::bit_string(0), der::integer(4),
                                               overlong(der::kOctetString, {0xFF}, x)})});
         }},
    };
    for (const auto& c : cases) {
        // The control: with no extra the entry must decode, which proves that the refusal below
        // comes from the length and not from the hand-built layout.
        const Bytes sound = c.entry(0, id, path);
        ASSERT_TRUE(decode_directory(c.object_class, sound)) << c.what;
        const auto damaged = decode_directory(c.object_class, c.entry(2, id, path));
        EXPECT_FALSE(damaged) << c.what;
        EXPECT_FALSE(damaged.error.empty()) << c.what;
    }
}

TEST(Pkcs15Files, DirTokenInfoAndOdfRoundTrip) {
    Application app{kPkcs15Aid, "Vaultix", {0x3F, 0x00, 0x50, 0x15}, {}};
    Bytes dir = encode_application(app);
    EXPECT_EQ(dir[0], 0x61);
    // Zero padding after the application template must not count as another entry or as damage.
    dir.resize(dir.size() + 10, 0x00);
    auto apps = decode_dir(dir);
    ASSERT_TRUE(apps) << apps.error;
    EXPECT_EQ((*apps.value)[0].aid, kPkcs15Aid);
    EXPECT_EQ((*apps.value)[0].path, app.path);
    EXPECT_EQ((*apps.value)[0].label, "Vaultix");

    // Values are given by position, so they depend on the order in which TokenInfo declares its
    // members.
    TokenInfo info{0,
                   {0x01, 0x02, 0x03, 0x04, 0x05, 0x06},
                   "Vaultix",
                   "Demo card",
                   token_flags::kLoginRequired};
    const Bytes ti = encode_tokeninfo(info);
    EXPECT_TRUE(openssl_parses(ti));
    auto back = decode_tokeninfo(ti);
    ASSERT_TRUE(back) << back.error;
    EXPECT_EQ(back.value->serial_number, info.serial_number);
    EXPECT_EQ(back.value->manufacturer, info.manufacturer);
    EXPECT_EQ(back.value->label, info.label);
    EXPECT_EQ(back.value->flags, info.flags);

    // The paths differ only in their last byte, so checking the third entry's kind and path would
    // catch mixed-up or reordered entries.
    const std::vector<OdfEntry> odf = {
        {OdfKind::PrivateKeys, {0x3F, 0x00, 0x50, 0x15, 0x44, 0x02}},
        {OdfKind::Certificates, {0x3F, 0x00, 0x50, 0x15, 0x44, 0x04}},
        {OdfKind::AuthObjects, {0x3F, 0x00, 0x50, 0x15, 0x44, 0x01}}};
    const Bytes odf_bytes = encode_odf(odf);
    // The first entry is PrivateKeys, whose choice tag is [0] constructed, 0xA0.
    EXPECT_EQ(odf_bytes[0], 0xA0);
    auto odf_back = decode_odf(odf_bytes);
    ASSERT_TRUE(odf_back) << odf_back.error;
    ASSERT_EQ(odf_back.value->size(), 3u);
    EXPECT_EQ((*odf_back.value)[2].kind, OdfKind::AuthObjects);
    EXPECT_EQ((*odf_back.value)[2].path, odf[2].path);
}

TEST(Pkcs15Files, DamagedFilesGiveReasons) {
    // A SEQUENCE that starts with an OCTET STRING, where the version INTEGER must come first.
    EXPECT_FALSE(decode_tokeninfo(Bytes{0x30, 0x03, 0x04, 0x01, 0x00}));
    // The template claims 5 bytes but one follows.
    EXPECT_FALSE(decode_dir(Bytes{0x61, 0x05, 0x4F}));
    // An empty file is a failure, not an empty list of applications.
    EXPECT_FALSE(decode_dir(Bytes{}));
    // The AuthObjects tag [8] holds an empty OCTET STRING directly instead of a SEQUENCE with a
    // path.
    EXPECT_FALSE(decode_odf(Bytes{0xA8, 0x02, 0x04, 0x00}));
}

// Inside the files too, an inner length past its outer one is refused rather than skipped.
TEST(Pkcs15Files, AnInnerLengthPastItsOuterOneRefusesTheFile) {
    const Bytes path = {0x3F, 0x00, 0x50, 0x15};
    const struct {
        const char* what;
        Bytes (*file)(uint8_t extra, const Bytes& path);
        // The decoders return different types, so each case reduces its result to a bool that the
        // common loop can test.
        bool (*decodes)(const Bytes& file);
    } cases[] = {
        {"application discretionary data",
         [](uint8_t x, const Bytes& p) {
             // The overlong element is alone inside the 0x73 template, behind a sound AID and
             // path. The file must be refused although both of those can be read.
             return der::tlv(0x61, der::concat({der::tlv(0x4F, kPkcs15Aid), der::tlv(0x51, p),
                                                der::tlv(0x73, overlong(0x80, {0x01}, x))}));
         },
         [](const Bytes& f) { return static_cast<bool>(decode_dir(f)); }},
        {"ODF path index",
         [](uint8_t x, const Bytes& p) {
             // The index follows a complete path, so a reader that stopped after the path would
             // miss the damage.
             return der::constructed(
                 der::context(8, true),
                 {der::sequence({der::octet_string(p), overlong(der::kInteger, {0x01}, x)})});
         },
         [](const Bytes& f) { return static_cast<bool>(decode_odf(f)); }},
    };
    for (const auto& c : cases) {
        // As above, the sound form must decode first, so that the refusal can be put down to the
        // extra length.
        EXPECT_TRUE(c.decodes(c.file(0, path))) << c.what;
        EXPECT_FALSE(c.decodes(c.file(2, path))) << c.what;
    }
}

}  // namespace
