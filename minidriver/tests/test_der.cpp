// The DER reader: element walking, navigation, tag search, bit strings, copies, and the errors
// for malformed input.
#include <gtest/gtest.h>

#include "cards.h"
#include "der_build.h"
#include "der_reader.h"

namespace romini_test {
namespace {

// SEQUENCE { INTEGER 5, SEQUENCE { OCTET STRING 01 02, BOOLEAN TRUE }, [1] { NULL } }
const Bytes kSample =
    Seq({Integer(5), Seq({Octets({1, 2}), Boolean(true)}), Ctx(0xA1, {Hex("05 00")})});

TEST(RominiDerReader, GetNthStepsOverWholeElements) {
    Bytes two = Cat({Integer(1), Octets(Bytes(300, 0xAB)), Boolean(false)});
    const BYTE* p = nullptr;
    DWORD rest = 0;
    ASSERT_EQ(der_get_nth(two.data(), (DWORD)two.size(), 1, &p, &rest), 0);
    EXPECT_EQ(p, two.data());
    ASSERT_EQ(der_get_nth(two.data(), (DWORD)two.size(), 3, &p, &rest), 0);
    EXPECT_EQ(p - two.data(), 3 + 4 + 300);
    EXPECT_EQ(rest, 3u);
    EXPECT_EQ(der_get_nth(two.data(), (DWORD)two.size(), 4, &p, &rest), DER_E_NOT_FOUND);
    EXPECT_EQ(der_get_nth(two.data(), 0, 1, &p, &rest), DER_E_NOT_FOUND);
}

TEST(RominiDerReader, NavigateDescendsByElementNumbers) {
    DER_ELEMENT e;
    ASSERT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {1, 2, 2}, &e), 0);
    EXPECT_EQ(e.bIdentifier, DER_BOOLEAN);
    EXPECT_EQ(der_first_octet(e), 0xFF);
    ASSERT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {1, 2, 1}, &e), 0);
    EXPECT_EQ(Bytes(e.pbValue, e.pbValue + e.cbValue), Bytes({1, 2}));
    ASSERT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {1, 3}, &e), 0);
    EXPECT_EQ(e.bIdentifier, 0xA1);
    // An empty path is the whole range.
    ASSERT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {}, &e), 0);
    EXPECT_EQ(e.pbValue, kSample.data());
    EXPECT_EQ(e.cbValue, kSample.size());
    EXPECT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {1, 4}, &e), DER_E_NOT_FOUND);
    EXPECT_EQ(der_navigate(kSample.data(), (DWORD)kSample.size(), {2}, &e), DER_E_NOT_FOUND);
}

TEST(RominiDerReader, FindTagTakesTheFirstMatch) {
    Bytes list = Cat({Integer(1), Octets({7}), Octets({8}), Utf8("x")});
    DER_ELEMENT e;
    ASSERT_EQ(der_find_tag(list.data(), (DWORD)list.size(), DER_OCTET_STRING, &e), 0);
    EXPECT_EQ(der_first_octet(e), 7);
    EXPECT_EQ(der_find_tag(list.data(), (DWORD)list.size(), DER_BOOLEAN, &e), DER_E_NOT_FOUND);
}

TEST(RominiDerReader, MalformedHeadersAndLengths) {
    const struct {
        const char* hex;
        int expected;
    } cases[] = {
        {"1F 81 82 83 84 05 00", DER_E_TAG_TOO_LONG},  // tag number in five octets
        {"1F 81 82 83 04 00", 0},                      // four octets are allowed
        {"04 85 00 00 00 00 01 00", DER_E_LENGTH_TOO_LONG},
        {"04 84 00 00 00 01 AA", 0},
        {"04 05 01 02", DER_E_TRUNCATED},  // value past the end
        {"04 82 01", DER_E_TRUNCATED},     // length octets past the end
        {"04", DER_E_TRUNCATED},           // no length at all
        {"1F 81", DER_E_TRUNCATED},        // tag continues past the end
        {"04 84 FF FF FF FF 00", DER_E_TRUNCATED},
        {"04 80", 0},  // 80 alone reads as length 0
    };
    for (const auto& c : cases) {
        Bytes data = Hex(c.hex);
        DER_ELEMENT e;
        EXPECT_EQ(der_navigate(data.data(), (DWORD)data.size(), {1}, &e), c.expected) << c.hex;
    }
    Bytes indefinite = Hex("04 80");
    DER_ELEMENT e;
    ASSERT_EQ(der_navigate(indefinite.data(), 2, {1}, &e), 0);
    EXPECT_EQ(e.cbValue, 0u);
}

TEST(RominiDerReader, CheckNestedLooksInsideConstructedElements) {
    const struct {
        const char* hex;
        int expected;
    } cases[] = {
        {"30 06 0C 01 6B 30 01 05", DER_E_TRUNCATED},     // the inner SEQUENCE runs past its outer
        {"30 03 0C 03 6B 04 00", DER_E_TRUNCATED},        // a label runs past its SEQUENCE
        {"30 07 A1 05 30 03 04 03 01", DER_E_TRUNCATED},  // two levels down
        {"30 01 0C 01 6B", DER_E_TRUNCATED},              // a header cut by its SEQUENCE
        {"30 05 0C 01 6B 04 00", 0},
        {"30 00 A1 02 05 00 04 03 0C 05 00", 0},  // primitive values are not looked into
        {"", 0},
    };
    for (const auto& c : cases) {
        const Bytes data = Hex(c.hex);
        EXPECT_EQ(der_check_nested(data.data(), (DWORD)data.size()), c.expected) << c.hex;
    }
}

TEST(RominiDerReader, NoReadOutsideTheGivenRange) {
    // The range ends inside the second element; the bytes after it must not be looked at.
    Bytes data = Hex("02 01 05 04 04 AA BB CC DD");
    const BYTE* p = nullptr;
    DWORD rest = 0;
    DER_ELEMENT e;
    EXPECT_EQ(der_get_nth(data.data(), 5, 3, &p, &rest), DER_E_TRUNCATED);
    EXPECT_EQ(der_navigate(data.data(), 5, {2}, &e), DER_E_TRUNCATED);
    EXPECT_EQ(der_find_tag(data.data(), 5, DER_OCTET_STRING, &e), DER_E_TRUNCATED);
}

TEST(RominiDerReader, BitsBecomeFlags) {
    const struct {
        const char* hex;
        DWORD flags;
    } cases[] = {
        {"06 40", 0x002},  // decrypt: bit 1
        {"06 20", 0x004},  // sign
        {"07 80", 0x001},
        {"01 66", 0x066},  // bits 1, 2, 5 and 6
        {"00", 0},         // only the unused-bits octet
        {"00 00 00 00 01", 0x80000000},
        {"00 FF FF FF FF FF", 0xFFFFFFFF},  // bits beyond 31 are dropped
    };
    for (const auto& c : cases) {
        Bytes v = Hex(c.hex);
        EXPECT_EQ(der_bits_to_flags(v.data(), (DWORD)v.size()), c.flags) << c.hex;
    }
    Bytes usage = BitString(0x204);
    DER_ELEMENT e;
    ASSERT_EQ(der_navigate(usage.data(), (DWORD)usage.size(), {1}, &e), 0);
    EXPECT_EQ(der_bits_to_flags(e.pbValue, e.cbValue), 0x204u);
}

TEST(RominiDerReader, CopiesAreBoundedAndReleased) {
    Bytes big(DER_MAX_COPY + 1, 0x5A);
    P15_BYTES copy;
    der_copy_value(big.data(), (DWORD)big.size(), &copy);
    EXPECT_EQ(copy.pb, nullptr);
    EXPECT_EQ(copy.cb, 0u);
    der_copy_value(big.data(), DER_MAX_COPY, &copy);
    ASSERT_NE(copy.pb, nullptr);
    EXPECT_EQ(copy.cb, (DWORD)DER_MAX_COPY);
    der_free_value(&copy);
    EXPECT_EQ(copy.pb, nullptr);
    der_copy_value(big.data(), 0, &copy);
    EXPECT_EQ(copy.pb, nullptr);
}

TEST(RominiDerReader, SmallIntegersSkipTheirSignOctet) {
    const struct {
        const char* hex;
        BYTE value;
    } cases[] = {
        {"02 01 05", 5}, {"02 02 00 81", 0x81}, {"80 01 01", 1}, {"02 00", 0}, {"02 02 08 00", 8}};
    for (const auto& c : cases) {
        Bytes data = Hex(c.hex);
        DER_ELEMENT e;
        ASSERT_EQ(der_navigate(data.data(), (DWORD)data.size(), {1}, &e), 0);
        EXPECT_EQ(der_small_int(e), c.value) << c.hex;
    }
}

}  // namespace
}  // namespace romini_test
