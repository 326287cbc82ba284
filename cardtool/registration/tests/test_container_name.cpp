// The token name and the container name: cuts, trailing spaces, hex parts, the backslash.
#include <gtest/gtest.h>

#include "registration/container_name.h"
#include "testing/case_names.h"

namespace {

using vaultix::registration::Bytes;
using vaultix::registration::CardFacts;
using vaultix::registration::containerName;
using vaultix::registration::tokenName;

// One card and the token name it must give. The text in why also becomes the test's name, so it
// has to differ within the suite.
struct TokenCase {
    const char* why;
    CardFacts card;
    std::string expected;
};

class TokenName : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenName, IsBuiltFromTheLabelAndTheFirstUserPin) {
    EXPECT_EQ(tokenName(GetParam().card), GetParam().expected);
}

// A PIN with flag 0x80 or 0x40 is passed over, and the first other one among the first five is
// used; a sixth is not looked at. The result is at most 49 bytes: 40 letters leave room for the 9
// of " (User PI". A UTF-8 letter is never split: 48 bytes and a two-byte letter would make 50, so
// 48 remain, while 47 and two make exactly 49 and stay. Without a user PIN the brackets are
// dropped, but an empty PIN label still gives "()".
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenName,
    ::testing::Values(
        TokenCase{"user PIN", {"Card", "01", {{"User PIN", 0}}, {}}, "Card (User PIN)"},
        TokenCase{"SO and unblocking PINs skipped",
                  {"Card", "01", {{"SO", 0x80}, {"PUK", 0x40}, {"User", 0x02}}, {}},
                  "Card (User)"},
        TokenCase{"no user PIN", {"Card", "01", {{"SO", 0x80}, {"PUK", 0x40}}, {}}, "Card"},
        TokenCase{"only five examined",
                  {"Card",
                   "01",
                   {{"a", 0x80}, {"b", 0x80}, {"c", 0x80}, {"d", 0x40}, {"e", 0xC0}, {"f", 0}},
                   {}},
                  "Card"},
        TokenCase{"absent labels", {"", "01", {{"", 0}}, {}}, " ()"},
        TokenCase{"49 characters at most",
                  {std::string(40, 'L'), "01", {{"User PIN", 0}}, {}},
                  std::string(40, 'L') + " (User PI"},
        TokenCase{
            "label alone cut too", {std::string(60, 'L'), "01", {}, {}}, std::string(49, 'L')},
        // "\xc3\xbc" (u-umlaut, 2 bytes) and "\xe2\x82\xac" (euro sign, 3 bytes) across the cut
        // at 49 bytes: the whole letter goes.
        TokenCase{"two-byte letter across 49",
                  {std::string(48, 'L') + "\xc3\xbc", "01", {}, {}},
                  std::string(48, 'L')},
        TokenCase{"three-byte letter across 49",
                  {std::string(41, 'L'), "01", {{"PIN \xe2\x82\xac", 0}}, {}},
                  std::string(41, 'L') + " (PIN "},
        TokenCase{"letter ending at 49 stays",
                  {std::string(47, 'L') + "\xc3\xbc", "01", {}, {}},
                  std::string(47, 'L') + "\xc3\xbc"}),
    [](const auto& info) { return vxtest::caseName(info.param.why); });

// The token, serial, key iD and hint in the order containerName takes and joins them.
struct ContainerCase {
    const char* why;
    std::string token;
    std::string serial;
    Bytes id;
    Bytes hint;
    std::string expected;
};

class ContainerName : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerName, JoinsTheFourParts) {
    const ContainerCase& c = GetParam();
    const std::string name = containerName(c.token, c.serial, c.id, c.hint);
    EXPECT_EQ(name, c.expected) << c.why;
    // 99 characters and a terminator fill the 100-byte name buffer the registry cache reads with;
    // a longer name could not be read back.
    EXPECT_LE(name.size(), 99u);
}

// 20 bytes, so 40 hex digits when the name has room for the complete hint.
const Bytes kHint = {0xC0, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                     0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13};
// The same bytes as kHint in lower case, the form the container name uses.
const std::string kHintHex = "c00102030405060708090a0b0c0d0e0f10111213";
// Five bytes longer than the 15 that a container name takes from a key iD.
const Bytes kLongId = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
                       0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14};

// Token and serial are cut to 30 bytes, then lose trailing spaces: 12 letters and 20 spaces end as
// "Vaultix card". A token of spaces keeps its first character, a serial of spaces becomes empty.
// The hint goes in byte by byte until the name reaches 97 characters: 30+1+30+1+30+1 is 93,
// leaving room for two bytes, c001; with a two-character serial 65 are used and 16 bytes fit. A
// backslash becomes an underscore, because in a registry path it would start another subkey. A
// letter across byte 30 goes whole, leaving 29 or 28 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContainerName,
    ::testing::Values(
        ContainerCase{"plain",
                      "Card (User PIN)",
                      "0102",
                      {0x45},
                      kHint,
                      "Card (User PIN)-0102-45-" + kHintHex},
        ContainerCase{"trailing spaces of the token",
                      "Card   ",
                      "0102  ",
                      {0x45},
                      kHint,
                      "Card-0102-45-" + kHintHex},
        ContainerCase{"token cut at 30 then trimmed",
                      "Vaultix card" + std::string(20, ' ') + "(PIN)",
                      "0102",
                      {0x45},
                      kHint,
                      "Vaultix card-0102-45-" + kHintHex},
        ContainerCase{"first character stays", "   ", "   ", {0x45}, kHint, " --45-" + kHintHex},
        ContainerCase{"ID cut to 15 bytes", "Card", "0102", kLongId, kHint,
                      "Card-0102-0102030405060708090a0b0c0d0e0f-" + kHintHex},
        ContainerCase{"hint stops before position 97", std::string(30, 'T'), std::string(30, 'S'),
                      kLongId, kHint,
                      std::string(30, 'T') + "-" + std::string(30, 'S') +
                          "-0102030405060708090a0b0c0d0e0f-c001"},
        ContainerCase{"hint cut where position 97 comes", std::string(30, 'T'), "01", kLongId,
                      kHint,
                      std::string(30, 'T') + "-01-0102030405060708090a0b0c0d0e0f-" +
                          "c00102030405060708090a0b0c0d0e0f"},
        ContainerCase{"backslash replaced",
                      "Dept\\Card (A\\B)",
                      "01\\02",
                      {0x45},
                      kHint,
                      "Dept_Card (A_B)-01_02-45-" + kHintHex},
        // A letter across the cut at 30 bytes goes whole, in the token name and in the serial.
        ContainerCase{"two-byte letter across 30 in the token",
                      std::string(29, 'T') + "\xc3\xbc (User PIN)",
                      "01",
                      {0x45},
                      kHint,
                      std::string(29, 'T') + "-01-45-" + kHintHex},
        ContainerCase{"three-byte letter across 30 in the serial",
                      "Card",
                      std::string(28, '7') + "\xe2\x82\xac",
                      {0x45},
                      kHint,
                      "Card-" + std::string(28, '7') + "-45-" + kHintHex}),
    [](const auto& info) { return vxtest::caseName(info.param.why); });

}  // namespace
