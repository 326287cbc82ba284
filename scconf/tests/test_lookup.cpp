// Typed lookups by section path, as the card library reads opensc.conf and a card profile.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scconf/scconf.hpp"

namespace {

// The values probe the conversions: numbers in three notations, a word where a number is expected,
// one number too large for long, and several yes/no spellings. Two DF sections lie side by side
// below MF, so only the name tells them apart.
const char kProfile[] =
    "cardinfo {\n"
    "    max-pin-length = 8; min-pin-length = 0x4; pin-pad-char = 010;\n"
    "    label = \"Tavro card\"; broken = twelve; huge = 99999999999999999999;\n"
    "    use-pin-cache = Yes; readonly = no; erase = TRUE; wipe = 1; empty = \"\";\n"
    "}\n"
    "filesystem {\n"
    "    DF MF {\n"
    "        path = 3F00;\n"
    "        DF PKCS15-AppDF { path = 5015; size = 5000; }\n"
    "        DF other { path = 1234; }\n"
    "    }\n"
    "}\n"
    "PIN user-pin { reference = 1; }\n"
    "PIN so-pin { reference = 2; }\n";

class Lookup : public ::testing::Test {
  protected:
    void SetUp() override {
        config_.reset(scconf_new(nullptr));
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // info_ unchecked.
        ASSERT_EQ(scconf::parse_text(*config_, kProfile), 1) << config_->error_text;
        info_ = scconf::find_section(config_.get(), {{"cardinfo"}});
        ASSERT_NE(info_, nullptr);
    }
    scconf::ConfigPtr config_;
    // Points into the tree held by config_, so it must not be used once that is reset.
    const scconf_section* info_ = nullptr;
};

TEST_F(Lookup, SectionPathFollowsKeysAndNames) {
    // Each step gives a key and, if wanted, a name, both matched ignoring case: {"df", "mf"} finds
    // DF MF.
    const scconf_section* app =
        scconf::find_section(config_.get(), {{"filesystem"}, {"df", "mf"}, {"DF", "pkcs15-appdf"}});
    EXPECT_EQ(scconf::text(app, "path"), "5015");
    EXPECT_EQ(scconf::first_name(app), "PKCS15-AppDF");
    EXPECT_EQ(scconf::find_section(config_.get(), {{"filesystem"}, {"DF", "absent"}}), nullptr);
    // A lookup below a missing section finds nothing instead of failing.
    const scconf_section* none = nullptr;
    EXPECT_EQ(scconf::find_section(none, {{"filesystem"}}), nullptr);
    EXPECT_EQ(scconf::text(nullptr, "path"), std::nullopt);
    EXPECT_EQ(scconf::integer_or(nullptr, "size", 7), 7);

    auto pins = scconf::sections(config_->root, "pin");
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_EQ(scconf::first_name(pins[1]), "so-pin");
    EXPECT_EQ(scconf::integer(pins[1], "reference"), 2);
}

TEST_F(Lookup, IntegersDetectBase) {
    struct Case {
        const char* key;
        std::optional<long> expected;
    };
    // A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8. A word, an overflow, an
    // empty value and a missing key all give no value.
    const Case cases[] = {
        {"max-pin-length", 8},    {"min-pin-length", 4},  {"pin-pad-char", 8},
        {"broken", std::nullopt}, {"huge", std::nullopt}, {"missing", std::nullopt},
        {"empty", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scconf::integer(info_, c.key), c.expected) << c.key;
    }
    // The fallback also replaces a value that is present but not a number.
    EXPECT_EQ(scconf::integer_or(info_, "broken", -1), -1);
}

TEST_F(Lookup, BooleansTrueOnTOrY) {
    struct Case {
        const char* key;
        std::optional<bool> expected;
    };
    // By this rule wipe = 1 is false. An empty value is false too, while a missing key gives no
    // value.
    const Case cases[] = {
        {"use-pin-cache", true}, {"erase", true},  {"readonly", false},
        {"wipe", false},         {"empty", false}, {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scconf::boolean(info_, c.key), c.expected) << c.key;
    }
    EXPECT_TRUE(scconf::boolean_or(info_, "missing", true));
}

TEST_F(Lookup, TextsByKeyIgnoringCase) {
    EXPECT_EQ(scconf::text(info_, "LABEL"), "Tavro card");
    EXPECT_EQ(scconf::text_or(info_, "missing", "none"), "none");
    // A present but empty value is an empty text, distinct from the nullopt of a missing key.
    EXPECT_EQ(scconf::text(info_, "empty"), "");
}

}  // namespace
