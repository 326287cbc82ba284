/*
 * Tests the DER layer on its own, against literal bytes. The writer tests pin the one encoding DER
 * allows for integers, flag sets and lengths, and read the first two back through parse_single.
 * The reader tests check that damage ends reading with the right error, and that a plain end of
 * data is told apart from it by ReadError::None. check_nested is tested separately because Reader
 * walks a single level.
 */
#include <gtest/gtest.h>

#include "pkcs15/der.h"

using namespace pkcs15;

namespace {

struct IntegerCase {
    int64_t value;
    Bytes encoding;
};

TEST(DerWriter, IntegersUseMinimalTwosComplement) {
    // The top bit is the sign, so 128 needs a leading 00: 80 alone would read as -128. Likewise
    // -129 takes FF 7F, while -1 fits in a single FF.
    const IntegerCase cases[] = {
        {0, {0x02, 0x01, 0x00}},          {127, {0x02, 0x01, 0x7F}},
        {128, {0x02, 0x02, 0x00, 0x80}},  {1024, {0x02, 0x02, 0x04, 0x00}},
        {2048, {0x02, 0x02, 0x08, 0x00}}, {4096, {0x02, 0x02, 0x10, 0x00}},
        {-1, {0x02, 0x01, 0xFF}},         {-129, {0x02, 0x02, 0xFF, 0x7F}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(der::integer(c.value), c.encoding) << c.value;
        auto e = der::parse_single(c.encoding);
        ASSERT_TRUE(e);
        EXPECT_EQ(der::to_integer(e->value), c.value);
    }
}

TEST(DerWriter, BitStringsDropTrailingZeroBits) {
    // Flag bit 0 is the highest bit of the first octet. Bits 2 and 9 thus give 0x20 in the first
    // octet and 0x40 in the second, with 6 unused bits at the end. Without flags only the
    // unused-bits octet 00 remains.
    const std::pair<uint32_t, Bytes> cases[] = {
        {0, {0x03, 0x01, 0x00}},
        {1u << 1, {0x03, 0x02, 0x06, 0x40}},                      // decrypt
        {(1u << 2) | (1u << 9), {0x03, 0x03, 0x06, 0x20, 0x40}},  // sign, nonRepudiation
        {(1u << 4) | (1u << 5), {0x03, 0x02, 0x02, 0x0C}},        // initialized, needs-padding
        {1u << 7, {0x03, 0x02, 0x00, 0x01}},
    };
    for (const auto& [flags, encoding] : cases) {
        EXPECT_EQ(der::bit_string(flags), encoding) << flags;
        EXPECT_EQ(der::bits_to_flags(der::parse_single(encoding)->value), flags);
    }
}

TEST(DerWriter, LongLengthsUseTheShortestForm) {
    // 0x7F is the largest length that fits in one octet. From 0x80 on, a first octet 81 or 82 says
    // how many length octets follow.
    const Bytes a = der::tlv(0x04, Bytes(0x7F));
    EXPECT_EQ(Bytes(a.begin(), a.begin() + 2), (Bytes{0x04, 0x7F}));
    const Bytes b = der::tlv(0x04, Bytes(0x80));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 3), (Bytes{0x04, 0x81, 0x80}));
    const Bytes c = der::tlv(0x04, Bytes(0x1234));
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 4), (Bytes{0x04, 0x82, 0x12, 0x34}));
}

TEST(DerReader, RefusesDamagedInputWithoutReadingPastIt) {
    // Truncated means the bytes end too early, in a tag, length or value. BadLength covers the
    // indefinite form 80 and a length of five octets; BadTag covers a tag number with too many
    // continuation octets.
    const std::pair<Bytes, der::ReadError> cases[] = {
        {{0x30}, der::ReadError::Truncated},
        {{0x30, 0x05, 0x01}, der::ReadError::Truncated},
        {{0x30, 0x82, 0x01}, der::ReadError::Truncated},
        {{0x30, 0x80}, der::ReadError::BadLength},
        {{0x30, 0x85, 0, 0, 0, 0, 1}, der::ReadError::BadLength},
        {{0x1F, 0x81, 0x81, 0x81, 0x81, 0x01, 0x00}, der::ReadError::BadTag},
        {{0x1F, 0x81}, der::ReadError::Truncated},
    };
    for (const auto& [bytes, error] : cases) {
        // A copy of exactly the bytes, so AddressSanitizer sees any read beyond them.
        auto heap = std::make_unique<uint8_t[]>(bytes.size());
        std::copy(bytes.begin(), bytes.end(), heap.get());
        der::Reader r(ByteView(heap.get(), bytes.size()));
        EXPECT_FALSE(r.next());
        EXPECT_EQ(r.error(), error);
    }
}

TEST(DerReader, CheckNestedLooksInsideConstructedElements) {
    using E = der::ReadError;
    // In the second case the label claims 3 bytes and the data has that many left, but its
    // SEQUENCE ends after one. Only a check against the enclosing element finds this. In the case
    // marked as not read, the OCTET STRING content would be a damaged element if parsed, yet must
    // pass.
    const std::pair<Bytes, der::ReadError> cases[] = {
        {{0x30, 0x06, 0x0C, 0x01, 0x6B, 0x30, 0x01, 0x05}, E::Truncated},  // inner SEQUENCE
        {{0x30, 0x03, 0x0C, 0x03, 0x6B, 0x04, 0x00}, E::Truncated},  // label past its SEQUENCE
        {{0x30, 0x07, 0xA1, 0x05, 0x30, 0x03, 0x04, 0x03, 0x01}, E::Truncated},  // two levels
        {{0x30, 0x01, 0x0C, 0x01, 0x6B}, E::Truncated},  // a header cut by its SEQUENCE
        {{0x30, 0x02, 0x30, 0x80}, E::BadLength},
        {{0x30, 0x05, 0x0C, 0x01, 0x6B, 0x04, 0x00}, E::None},
        {{0xA1, 0x02, 0x05, 0x00, 0x04, 0x03, 0x0C, 0x05, 0x00}, E::None},  // primitives not read
        {{}, E::None},
    };
    for (const auto& [bytes, error] : cases)
        EXPECT_EQ(der::check_nested(bytes), error) << bytes.size();
}

TEST(DerReader, WalksOneLevelAndReadsHighTags) {
    const Bytes data = {0x5F, 0x20, 0x01, 0xAA, 0x30, 0x03, 0x02, 0x01, 0x05};
    der::Reader r(data);
    auto first = r.next();
    ASSERT_TRUE(first);
    // Both tag octets are kept in the number, 5F 20 as 0x5F20.
    EXPECT_EQ(first->tag, 0x5F20u);
    EXPECT_EQ(first->value.size(), 1u);
    auto second = r.next();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->constructed());
    // whole includes the header: 2 bytes of tag and length plus 3 of value.
    EXPECT_EQ(second->whole.size(), 5u);
    EXPECT_FALSE(r.next());
    EXPECT_EQ(r.error(), der::ReadError::None);
}

}  // namespace
