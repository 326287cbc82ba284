// The PKCS#15 decoders on directory files written by hand in DER.
#include <gtest/gtest.h>

#include <string.h>

#include "cards.h"
#include "der_build.h"
#include "p15_card.h"
#include "pkcs15.h"

namespace romini_test {
namespace {

// An absent field and an empty one both come out as empty bytes, so tests that must prove absence
// look at the pb pointer itself.
Bytes Of(const P15_BYTES& b) {
    return b.pb == nullptr ? Bytes() : Bytes(b.pb, b.pb + b.cb);
}

// Gives the decoders a structure whose pointers are all null. The tests call the clear functions
// even after a failed decode, so a field that was never filled must not hold a stray pointer. T
// has to be a plain C structure for memset to be valid.
template <typename T>
T Zeroed() {
    T value;
    memset(&value, 0, sizeof value);
    return value;
}

P15Card TwoKeyCard() {
    // The first certificate's iD is 45 while its key's is 45 01, and only the second certificate
    // is an authority. The usages come out as 0x204 for the first key and 0x022 for the second.
    P15Card card;
    card.certs = {{{0x45}, Hex("30 82 00 00"), false, {}}, {{0x46}, Hex("30 82 00 00"), true, {}}};
    card.keys = {{{0x45, 0x01}, kUsageSign | kUsageNonRepudiation, 0x02, 2048, {}, true},
                 {{0x46}, kUsageDecrypt | kUsageUnwrap, 0x81, 1024, {}, true}};
    return card;
}

TEST(RominiPkcs15Decode, DirInfoTakesTheFirstApplication) {
    P15Card card;
    // The second application has its own path, 3F 00 50 16, so the path check below would fail if
    // a later entry replaced the first.
    Bytes dir = Cat({card.EfDir(), Ctx(0x61, {Tlv(0x51, Hex("3F 00 50 16"))})});
    auto info = Zeroed<P15_DIRINFO>();
    ASSERT_EQ(pkcs15_decode_dirinfo(dir.data(), (DWORD)dir.size(), &info), 0);
    EXPECT_EQ(Of(info.path), Hex("3F 00 50 15"));
    EXPECT_EQ(Of(info.label), Bytes({'V', 'a', 'u', 'l', 't', 'i', 'x'}));
    EXPECT_EQ(Of(info.aid).size(), 12u);
    pkcs15_clear_dirinfo(&info);
    // Clearing also resets the pointers, which is why the same structure can be decoded into
    // again.
    EXPECT_EQ(info.path.pb, nullptr);

    // The content is a plausible path, but the outer tag is 30 where an application entry has 61.
    // This and an empty file give the same error.
    Bytes notApp = Seq({Tlv(0x51, Hex("3F 00"))});
    EXPECT_EQ(pkcs15_decode_dirinfo(notApp.data(), (DWORD)notApp.size(), &info), -1);
    EXPECT_EQ(pkcs15_decode_dirinfo(nullptr, 0, &info), -1);
}

TEST(RominiPkcs15Decode, TokenInfoChecksItsFirstTwoElements) {
    P15Card card;
    Bytes token = card.TokenInfo();
    auto info = Zeroed<P15_TOKENINFO>();
    ASSERT_EQ(pkcs15_decode_tokeninfo(token.data(), (DWORD)token.size(), &info), 0);
    EXPECT_EQ(Of(info.serialNumber), Hex("12 34 56 78"));
    EXPECT_EQ(Of(info.manufacturerID), Bytes({'T', 'a', 'v', 'r', 'o'}));
    EXPECT_EQ(Of(info.label).size(), 7u);
    pkcs15_clear_tokeninfo(&info);

    // In turn: the serial number stands before the version, the serial number is missing, the file
    // is not a SEQUENCE, and the SEQUENCE claims 3 bytes but holds 2. All four share the result
    // -2.
    const Bytes bad[] = {Seq({Octets({1}), Integer(0)}), Seq({Integer(0)}), Integer(0),
                         Hex("30 03 02 01")};
    for (const Bytes& b : bad) {
        EXPECT_EQ(pkcs15_decode_tokeninfo(b.data(), (DWORD)b.size(), &info), -2) << ToHex(b);
        pkcs15_clear_tokeninfo(&info);
    }
}

TEST(RominiPkcs15Decode, OdfNeedsAuthObjects) {
    P15Card card;
    Bytes odf = card.Odf();
    auto paths = Zeroed<P15_ODF>();
    ASSERT_EQ(pkcs15_decode_odf(odf.data(), (DWORD)odf.size(), &paths), 0);
    EXPECT_EQ(Of(paths.path[P15_ODF_PRIVATE_KEYS]), kPathPrkdf);
    EXPECT_EQ(Of(paths.path[P15_ODF_CERTIFICATES]), kPathCdf);
    EXPECT_EQ(Of(paths.path[P15_ODF_AUTH_OBJECTS]), kPathAodf);
    pkcs15_clear_odf(&paths);

    // The decoder reports an error when the authentication objects are missing, yet the paths it
    // has already found stay in the structure. A caller therefore has to clear it after a failure
    // too.
    card.odfHasAuthObjects = false;
    odf = card.Odf();
    EXPECT_NE(pkcs15_decode_odf(odf.data(), (DWORD)odf.size(), &paths), 0);
    EXPECT_EQ(Of(paths.path[P15_ODF_CERTIFICATES]), kPathCdf);
    pkcs15_clear_odf(&paths);
}

TEST(RominiPkcs15Decode, AodfTakesTheFirstPin) {
    P15Card card;
    P15Pin admin;
    admin.reference = 0x81;  // DER 80 02 00 81
    admin.maxLength = 12;
    admin.padChar = 0x00;
    admin.flags = 0x20 | 0x80;
    admin.path = {};
    // The two PINs differ in reference, pad character, flags and path, so the checks below show
    // that the values come from the first one.
    card.pins = {admin, P15Pin{}};
    Bytes aodf = card.Aodf();
    auto auth = Zeroed<P15_AUTH_OBJECT>();
    ASSERT_EQ(pkcs15_decode_aodf(aodf.data(), (DWORD)aodf.size(), &auth), 0);
    EXPECT_EQ(auth.pinReference, 0x81);
    EXPECT_EQ(auth.maxLength, 12);
    EXPECT_EQ(auth.minLength, 4);
    EXPECT_EQ(auth.storedLength, 8);
    EXPECT_EQ(auth.padChar, 0x00);
    // 0x20 | 0x80 is 0xA0.
    EXPECT_EQ(auth.pinFlags, 0xA0u);
    EXPECT_EQ(auth.path.pb, nullptr);
    EXPECT_EQ(Of(auth.common.label), Bytes({'U', 's', 'e', 'r', ' ', 'P', 'I', 'N'}));
    pkcs15_clear_aodf(&auth);

    card.pins = {P15Pin{}};
    // The maximum length is an optional field. When it is left out the decoder still succeeds and
    // reports 0, which callers must not take for a real length.
    card.pins[0].maxLength.reset();
    aodf = card.Aodf();
    ASSERT_EQ(pkcs15_decode_aodf(aodf.data(), (DWORD)aodf.size(), &auth), 0);
    EXPECT_EQ(auth.maxLength, 0);
    EXPECT_EQ(auth.pinReference, 0x01);
    EXPECT_EQ(auth.padChar, 0xFF);
    EXPECT_EQ(Of(auth.path), Hex("3F 00 50 15"));
    pkcs15_clear_aodf(&auth);

    // Only the common and the class attributes are present; without the A1 element there is
    // nothing to read a PIN's type attributes from. Null input ends with the same result.
    Bytes noTypeAttributes = Seq({Seq({Utf8("PIN")}), Seq({Octets({1})})});
    EXPECT_EQ(pkcs15_decode_aodf(noTypeAttributes.data(), (DWORD)noTypeAttributes.size(), &auth),
              DER_E_NOT_FOUND);
    pkcs15_clear_aodf(&auth);
    EXPECT_EQ(pkcs15_decode_aodf(nullptr, 0, &auth), DER_E_NOT_FOUND);
}

// DER writes a length of 128 to 255 with a leading 00 (02 02 00 C8); the reader takes the
// value, so such a maxLength is the PIN's padded length, not 0.
TEST(RominiPkcs15Decode, PinLengthsAbove127AreReadAsTheirValue) {
    const struct {
        uint8_t minLength, storedLength, maxLength;
        const char* encoded;  // the maxLength INTEGER as the AODF carries it
    } cases[] = {
        {4, 8, 127, "02 01 7F"},
        {4, 128, 128, "02 02 00 80"},
        {130, 200, 200, "02 02 00 C8"},
        {255, 255, 255, "02 02 00 FF"},
    };
    for (const auto& c : cases) {
        P15Card card;
        card.pins[0].minLength = c.minLength;
        card.pins[0].storedLength = c.storedLength;
        card.pins[0].maxLength = c.maxLength;
        Bytes aodf = card.Aodf();
        // Proves that the card builder really wrote the encoding under test; otherwise a correct
        // decoded value would say nothing about the leading 00.
        EXPECT_NE(ToHex(aodf).find(c.encoded), std::string::npos) << ToHex(aodf);
        auto auth = Zeroed<P15_AUTH_OBJECT>();
        ASSERT_EQ(pkcs15_decode_aodf(aodf.data(), (DWORD)aodf.size(), &auth), 0);
        EXPECT_EQ(auth.minLength, c.minLength) << c.encoded;
        EXPECT_EQ(auth.storedLength, c.storedLength) << c.encoded;
        EXPECT_EQ(auth.maxLength, c.maxLength) << c.encoded;
        pkcs15_clear_aodf(&auth);
    }
}

TEST(RominiPkcs15Decode, PrkdfEntries) {
    P15Card card = TwoKeyCard();
    card.keys.push_back({{0x47}, kUsageSign, 0x03, 4096, {}, true});
    // A card file is often larger than its content, so the entries are followed by 40 zero bytes
    // that must not be taken for a fourth key.
    card.prkdfZeroPadding = 40;
    Bytes prkdf = card.Prkdf();
    const struct {
        Bytes id;
        DWORD usage;
        BYTE reference;
        DWORD bits;
    } expected[] = {{{0x45, 0x01}, 0x204, 0x02, 2048},
                    {{0x46}, 0x022, 0x81, 1024},
                    {{0x47}, 0x004, 0x03, 4096}};
    // Entries are counted from 1, while the expected values and KeyPath count from 0. Each pass
    // decodes into a fresh structure and clears it before the next.
    for (int n = 1; n <= 3; ++n) {
        auto key = Zeroed<P15_PRKEY_OBJECT>();
        ASSERT_EQ(pkcs15_decode_prkdf_entry(prkdf.data(), (DWORD)prkdf.size(), n, &key), 0);
        EXPECT_EQ(Of(key.iD), expected[n - 1].id);
        EXPECT_EQ(key.usage, expected[n - 1].usage);
        EXPECT_EQ(key.keyReference, expected[n - 1].reference);
        EXPECT_EQ(key.modulusLength, expected[n - 1].bits);
        EXPECT_EQ(key.native, 1);
        EXPECT_EQ(key.accessFlags, 0x1D);
        EXPECT_EQ(Of(key.path), card.KeyPath((size_t)n - 1));
        pkcs15_clear_prkdf(&key);
    }
    // The zero padding after the last entry ends the list.
    auto key = Zeroed<P15_PRKEY_OBJECT>();
    // Callers can walk the list by raising n until this result comes back.
    EXPECT_EQ(pkcs15_decode_prkdf_entry(prkdf.data(), (DWORD)prkdf.size(), 4, &key),
              DER_E_NOT_FOUND);
}

TEST(RominiPkcs15Decode, PrkdfEntryOfAnotherKeyTypeIsEmpty) {
    P15Card card = TwoKeyCard();
    // An entry that is not RSA succeeds with an empty structure instead of failing, so it keeps
    // its number and a walk over the list goes on: entry 2 is still the second key. Here native is
    // 0 for the empty entry and 1 for the real one.
    card.keys[0].rsa = false;
    Bytes prkdf = card.Prkdf();
    auto key = Zeroed<P15_PRKEY_OBJECT>();
    ASSERT_EQ(pkcs15_decode_prkdf_entry(prkdf.data(), (DWORD)prkdf.size(), 1, &key), 0);
    EXPECT_EQ(key.native, 0);
    EXPECT_EQ(key.iD.pb, nullptr);
    ASSERT_EQ(pkcs15_decode_prkdf_entry(prkdf.data(), (DWORD)prkdf.size(), 2, &key), 0);
    EXPECT_EQ(key.native, 1);
    pkcs15_clear_prkdf(&key);
}

TEST(RominiPkcs15Decode, PrkdfEntryWithoutUsageOrTypeAttributesFails) {
    auto key = Zeroed<P15_PRKEY_OBJECT>();
    // The class attributes hold an iD and a key reference but no usage BIT STRING, which gives -1.
    // The missing A1 element further down gives DER_E_NOT_FOUND instead.
    Bytes noUsage = Seq({Seq({Utf8("k")}), Seq({Octets({0x45}), Integer(1)}),
                         Ctx(0xA1, {Seq({Seq({Octets({1, 2})}), Integer(1024)})})});
    EXPECT_EQ(pkcs15_decode_prkdf_entry(noUsage.data(), (DWORD)noUsage.size(), 1, &key), -1);
    pkcs15_clear_prkdf(&key);
    Bytes noA1 = Seq({Seq({Utf8("k")}), Seq({Octets({0x45}), BitString(4)})});
    EXPECT_EQ(pkcs15_decode_prkdf_entry(noA1.data(), (DWORD)noA1.size(), 1, &key), DER_E_NOT_FOUND);
    pkcs15_clear_prkdf(&key);
    // A missing path is no error; a missing modulus length is.
    Bytes noPath = Seq({Seq({Utf8("k")}), Seq({Octets({0x45}), BitString(4)}),
                        Ctx(0xA1, {Seq({Seq({}), Integer(1024)})})});
    ASSERT_EQ(pkcs15_decode_prkdf_entry(noPath.data(), (DWORD)noPath.size(), 1, &key), 0);
    EXPECT_EQ(key.path.pb, nullptr);
    EXPECT_EQ(key.modulusLength, 1024u);
    pkcs15_clear_prkdf(&key);
    // The path is present this time, so the failure comes from the modulus length alone.
    Bytes noModulus = Seq({Seq({Utf8("k")}), Seq({Octets({0x45}), BitString(4)}),
                           Ctx(0xA1, {Seq({Seq({Octets({1, 2})})})})});
    EXPECT_EQ(pkcs15_decode_prkdf_entry(noModulus.data(), (DWORD)noModulus.size(), 1, &key),
              DER_E_NOT_FOUND);
    pkcs15_clear_prkdf(&key);
}

TEST(RominiPkcs15Decode, CdfEntries) {
    P15Card card = TwoKeyCard();
    // The 100 zero bytes end the list after the second certificate, as they do in the key file, so
    // entry 3 is not found.
    card.cdfZeroPadding = 100;
    Bytes cdf = card.Cdf();
    auto cert = Zeroed<P15_CERT_OBJECT>();
    ASSERT_EQ(pkcs15_decode_cdf_entry(cdf.data(), (DWORD)cdf.size(), 1, &cert), 0);
    EXPECT_EQ(Of(cert.iD), Bytes({0x45}));
    EXPECT_EQ(cert.authority, 0);
    EXPECT_EQ(Of(cert.path), card.CertPath(0));
    pkcs15_clear_cdf(&cert);
    ASSERT_EQ(pkcs15_decode_cdf_entry(cdf.data(), (DWORD)cdf.size(), 2, &cert), 0);
    EXPECT_EQ(cert.authority, 1);
    pkcs15_clear_cdf(&cert);
    EXPECT_EQ(pkcs15_decode_cdf_entry(cdf.data(), (DWORD)cdf.size(), 3, &cert), DER_E_NOT_FOUND);

    // Another certificate type: an empty structure.
    Bytes other = Ctx(0xA0, {Seq({Utf8("c")})});
    ASSERT_EQ(pkcs15_decode_cdf_entry(other.data(), (DWORD)other.size(), 1, &cert), 0);
    EXPECT_EQ(cert.path.pb, nullptr);
    // A BOOLEAN FALSE is no authority; common attributes that are not a SEQUENCE fail.
    Bytes notCa = Seq(
        {Seq({}), Seq({Octets({1}), Boolean(false)}), Ctx(0xA1, {Seq({Seq({Octets({1, 2})})})})});
    ASSERT_EQ(pkcs15_decode_cdf_entry(notCa.data(), (DWORD)notCa.size(), 1, &cert), 0);
    EXPECT_EQ(cert.authority, 0);
    pkcs15_clear_cdf(&cert);
    // An OCTET STRING stands where the class attributes' SEQUENCE belongs, and the result is -4.
    Bytes badCommon = Seq({Seq({}), Octets({1}), Ctx(0xA1, {})});
    EXPECT_EQ(pkcs15_decode_cdf_entry(badCommon.data(), (DWORD)badCommon.size(), 1, &cert), -4);
    pkcs15_clear_cdf(&cert);
}

// An element whose length octet claims `extra` bytes more than its value holds: placed last in
// its enclosing element, it runs past it.
Bytes Overlong(uint8_t tag, const Bytes& value, uint8_t extra) {
    Bytes element = Tlv(tag, value);
    // Index 1 is the length octet only in the short form, so the value must be under 128 bytes and
    // the raised length must stay below 0x80. For example 'V' with tag 50 and extra 2 becomes 50
    // 03 56; with extra 0 the element is unchanged.
    element[1] = (uint8_t)(element[1] + extra);
    return element;
}

// Each decoder fills its own structure type, so the table below names a decoder by this value and
// Decode picks the matching structure and functions.
enum class Decoder { Dir, TokenInfo, Odf, Aodf, Prkdf, Cdf };

// The decoder's result on the file (its first entry); the decoded copies are released.
int Decode(Decoder decoder, const Bytes& file) {
    const BYTE* pb = file.data();
    const DWORD cb = (DWORD)file.size();
    int rc = 0;
    switch (decoder) {
        case Decoder::Dir: {
            auto v = Zeroed<P15_DIRINFO>();
            rc = pkcs15_decode_dirinfo(pb, cb, &v);
            // Clearing follows the decode whatever its result, here and in the other branches,
            // since a refused file may already have filled some fields.
            pkcs15_clear_dirinfo(&v);
            break;
        }
        case Decoder::TokenInfo: {
            auto v = Zeroed<P15_TOKENINFO>();
            rc = pkcs15_decode_tokeninfo(pb, cb, &v);
            pkcs15_clear_tokeninfo(&v);
            break;
        }
        case Decoder::Odf: {
            auto v = Zeroed<P15_ODF>();
            rc = pkcs15_decode_odf(pb, cb, &v);
            pkcs15_clear_odf(&v);
            break;
        }
        case Decoder::Aodf: {
            auto v = Zeroed<P15_AUTH_OBJECT>();
            rc = pkcs15_decode_aodf(pb, cb, &v);
            pkcs15_clear_aodf(&v);
            break;
        }
        case Decoder::Prkdf: {
            auto v = Zeroed<P15_PRKEY_OBJECT>();
            // The key and certificate decoders take an entry number; the files built below hold
            // one object, so it is always 1.
            rc = pkcs15_decode_prkdf_entry(pb, cb, 1, &v);
            pkcs15_clear_prkdf(&v);
            break;
        }
        case Decoder::Cdf: {
            auto v = Zeroed<P15_CERT_OBJECT>();
            rc = pkcs15_decode_cdf_entry(pb, cb, 1, &v);
            pkcs15_clear_cdf(&v);
            break;
        }
    }
    return rc;
}

// An inner length past its outer one refuses the object, whichever field it is: before, a
// label, a path or a flag whose length ran past its enclosing element read as absent.
TEST(RominiPkcs15Decode, AnInnerLengthPastItsOuterOneRefusesTheObject) {
    const Bytes path = Hex("3F 00 50 15 47 01");
    const struct {
        const char* what;
        Decoder decoder;
        // A lambda without captures converts to this function pointer. Each one builds the same
        // object for a given number of extra bytes, so the sound and the damaged file differ in a
        // single length octet.
        Bytes (*file)(uint8_t extra, const Bytes& path);
    } cases[] = {
        {"application label", Decoder::Dir,
         [](uint8_t x, const Bytes& p) {
             return Ctx(0x61,
                        {Tlv(0x4F, Hex("A0 00 00 00 63")), Tlv(0x51, p), Overlong(0x50, {'V'}, x)});
         }},
        {"token label", Decoder::TokenInfo,
         [](uint8_t x, const Bytes&) {
             return Seq({Integer(0), Octets({0x12}), Overlong(0x80, {'V'}, x)});
         }},
        {"ODF path index", Decoder::Odf,
         [](uint8_t x, const Bytes& p) {
             // A8 is the authentication objects' entry, which the decoder insists on, so this one
             // entry is enough for success when the length is right.
             return Ctx(0xA8, {Seq({Octets(p), Overlong(0x02, {0x01}, x)})});
         }},
        {"PIN label", Decoder::Aodf,
         [](uint8_t x, const Bytes&) {
             // The label is last in its own SEQUENCE but not in the file. With 2 extra bytes it
             // would reach into the next SEQUENCE, bytes that do exist, so a check against the end
             // of the file alone would miss it.
             return Seq({Seq({Overlong(0x0C, {'P'}, x)}), Seq({Octets({1})}),
                         Ctx(0xA1, {Seq({BitString(0x20), Integer(4), Tlv(0x80, {1})})})});
         }},
        {"PIN pad character", Decoder::Aodf,
         [](uint8_t x, const Bytes&) {
             return Seq(
                 {Seq({Utf8("P")}), Seq({Octets({1})}),
                  Ctx(0xA1, {Seq({BitString(0x20), Tlv(0x80, {1}), Overlong(0x04, {0xFF}, x)})})});
         }},
        {"key label", Decoder::Prkdf,
         [](uint8_t x, const Bytes& p) {
             return Seq({Seq({Overlong(0x0C, {'k'}, x)}), Seq({Octets({0x45}), BitString(4)}),
                         Ctx(0xA1, {Seq({Seq({Octets(p)}), Integer(1024)})})});
         }},
        {"key reference", Decoder::Prkdf,
         [](uint8_t x, const Bytes& p) {
             return Seq({Seq({Utf8("k")}),
                         Seq({Octets({0x45}), BitString(4), Overlong(0x02, {0x02}, x)}),
                         Ctx(0xA1, {Seq({Seq({Octets(p)}), Integer(1024)})})});
         }},
        {"key path", Decoder::Prkdf,
         [](uint8_t x, const Bytes& p) {
             // The path has 6 bytes and claims 8, which would take in the first two bytes of the
             // modulus length that follows.
             return Seq({Seq({Utf8("k")}), Seq({Octets({0x45}), BitString(4)}),
                         Ctx(0xA1, {Seq({Seq({Overlong(0x04, p, x)}), Integer(1024)})})});
         }},
        {"certificate label", Decoder::Cdf,
         [](uint8_t x, const Bytes& p) {
             return Seq({Seq({Overlong(0x0C, {'c'}, x)}), Seq({Octets({0x45})}),
                         Ctx(0xA1, {Seq({Seq({Octets(p)})})})});
         }},
        {"certificate authority", Decoder::Cdf,
         [](uint8_t x, const Bytes& p) {
             // The flag becomes 01 03 FF. If it were treated as absent, the certificate would pass
             // for one that is not an authority.
             return Seq({Seq({Utf8("c")}), Seq({Octets({0x45}), Overlong(0x01, {0xFF}, x)}),
                         Ctx(0xA1, {Seq({Seq({Octets(p)})})})});
         }},
    };
    for (const auto& c : cases) {
        // The undamaged object must decode first. This shows that the error on the next line comes
        // from the length and not from some other flaw in the hand-written file.
        EXPECT_EQ(Decode(c.decoder, c.file(0, path)), 0) << c.what;
        EXPECT_EQ(Decode(c.decoder, c.file(2, path)), DER_E_TRUNCATED) << c.what;
    }
}

}  // namespace
}  // namespace romini_test
