// The key hint and key length from the DER of an RSA public key, and the keys refused.
#include <gtest/gtest.h>

#include "registration/key_hint.h"
#include "testing/case_names.h"

namespace {

using vaultix::registration::Bytes;
using vaultix::registration::keyHintOf;

// Consecutive byte values that wrap after 0xFF, so range(256, 2) ends in 0x00, 0x01. Different
// neighbours make a hint taken from the wrong offset show up.
Bytes range(size_t n, uint8_t first) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// SEQUENCE { INTEGER modulus, INTEGER 65537 } with the given length octets.
Bytes rsaKey(const Bytes& sequenceLength, const Bytes& modulusLength, const Bytes& modulus) {
    // The length octets are copied as given and not computed, so a case can state a wrong or
    // unusual length. In the first case 0x2A is 42: 2 bytes of tag and length, 35 of modulus and 5
    // of exponent.
    Bytes out = {0x30};
    out.insert(out.end(), sequenceLength.begin(), sequenceLength.end());
    out.push_back(0x02);
    out.insert(out.end(), modulusLength.begin(), modulusLength.end());
    out.insert(out.end(), modulus.begin(), modulus.end());
    out.insert(out.end(), {0x02, 0x03, 0x01, 0x00, 0x01});
    return out;
}

// For a refused key, accepted is false and the last two fields are not compared.
struct HintCase {
    const char* why;
    Bytes key;
    bool accepted;
    unsigned keyLength;
    Bytes hint;
};

class KeyHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(KeyHint, FollowsTheLengthRules) {
    const HintCase& c = GetParam();
    const auto hint = keyHintOf(c.key.data(), c.key.size());
    // Asserted so that a wrong verdict ends the test here; the return below then covers keys that
    // were rightly refused.
    ASSERT_EQ(hint.has_value(), c.accepted) << c.why;
    if (!hint) return;
    EXPECT_EQ(hint->keyLength, c.keyLength);
    EXPECT_EQ(hint->hint, c.hint);
}

// DER puts a zero byte before a modulus whose top bit is set, to keep it positive. It counts in
// the INTEGER's length but not in the key length: 0x24 is 36 octets, and 35 is expected.
Bytes withZero(Bytes modulus) {
    modulus.insert(modulus.begin(), 0x00);
    return modulus;
}

// Changes only the outer tag, so the refusal can come from nothing else; 0x31 is a SET.
Bytes retagged(Bytes key, uint8_t tag) {
    key[0] = tag;
    return key;
}

// The hint is the first 20 modulus bytes after the zero. One or two length octets after the 0x81
// or 0x82 prefix are accepted, three are refused for either element even though the value would
// fit. The 16-byte modulus makes a key of 25 bytes, under the minimum of 30, and 0xF0 claims 240
// bytes where far fewer follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyHint,
    ::testing::Values(
        HintCase{"short forms", rsaKey({0x2A}, {0x23}, range(35, 0x80)), true, 35, range(20, 0x80)},
        HintCase{"leading zero skipped", rsaKey({0x2B}, {0x24}, withZero(range(35, 0x80))), true,
                 35, range(20, 0x80)},
        HintCase{"one length octet", rsaKey({0x81, 0x8A}, {0x81, 0x81}, withZero(range(128, 1))),
                 true, 128, range(20, 1)},
        HintCase{"two length octets",
                 rsaKey({0x82, 0x01, 0x0A}, {0x82, 0x01, 0x01}, withZero(range(256, 2))), true, 256,
                 range(20, 2)},
        HintCase{"three length octets refused",
                 rsaKey({0x83, 0x00, 0x01, 0x0A}, {0x82, 0x01, 0x01}, withZero(range(256, 2))),
                 false,
                 0,
                 {}},
        HintCase{"modulus with three length octets refused",
                 rsaKey({0x82, 0x01, 0x0B}, {0x83, 0x00, 0x01, 0x01}, withZero(range(256, 2))),
                 false,
                 0,
                 {}},
        HintCase{"not a SEQUENCE",
                 retagged(rsaKey({0x2A}, {0x23}, range(35, 0x80)), 0x31),
                 false,
                 0,
                 {}},
        HintCase{"shorter than 30 bytes", rsaKey({0x17}, {0x10}, range(16, 0x80)), false, 0, {}},
        HintCase{"modulus longer than the key",
                 rsaKey({0x81, 0x8A}, {0x81, 0xF0}, withZero(range(128, 1))),
                 false,
                 0,
                 {}}),
    [](const auto& info) { return vxtest::caseName(info.param.why); });

// The length of 100 is above the minimum of 30, so the null pointer itself must cause the refusal.
TEST(KeyHintNull, IsRefused) {
    EXPECT_FALSE(keyHintOf(nullptr, 100));
}

}  // namespace
