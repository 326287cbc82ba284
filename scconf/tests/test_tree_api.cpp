// Finding sections, adding values and building value lists through the C interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"

namespace {

// Parses small texts or starts from an empty configuration, calls the C functions on the tree, and
// compares the outcome as section tags, written text or list nodes. A search hands back a
// null-terminated array that the caller frees with std::free; SectionArray does that and leaves
// the sections themselves alone. ConfigPtr holds the tree, so the tests keep it alive while they
// use sections found in it.
struct FreeArray {
    void operator()(scconf_section** array) const { std::free(array); }
};
using SectionArray = std::unique_ptr<scconf_section*[], FreeArray>;

// A parse failure is reported with EXPECT, since ASSERT cannot be used in a function that returns
// a value; the test then goes on with whatever tree there is.
scconf::ConfigPtr parsed(const std::string& text) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    EXPECT_EQ(scconf::parse_text(*config, text), 1) << config->error_text;
    return config;
}

// The first value of each section found, which the test files use to tell sections apart.
std::vector<std::string> tags(scconf_section** found) {
    std::vector<std::string> result;
    // The null terminator is the only end mark, so found itself must not be null. A section
    // without a tag shows up as "?".
    for (size_t i = 0; found[i] != nullptr; ++i) {
        result.push_back(scconf::text_or(found[i], "tag", "?"));
    }
    return result;
}

TEST(FindSections, MatchesKeyAndFirstNameIgnoringCase) {
    // Tag 3 has "default" only as its second name, tag 4 has a longer key, and tag 6 is nested, so
    // a search from the top for app/default gives 1 and 2.
    auto config = parsed(
        "app default { tag = 1; }\n"
        "APP Default { tag = 2; }\n"
        "app other, default { tag = 3; }\n"
        "application default { tag = 4; }\n"
        "app = default;\n"
        "app { tag = 5; }\n"
        "outer { app default { tag = 6; } }\n");
    struct Case {
        const char* key;
        const char* name;
        std::vector<std::string> tags;
    };
    // A null name accepts any section with the key, while an empty name accepts only the one
    // without names, tag 5.
    const Case cases[] = {
        {"app", "default", {"1", "2"}},
        {"App", "DEFAULT", {"1", "2"}},
        {"app", nullptr, {"1", "2", "3", "5"}},
        {"app", "", {"5"}},
        {"app", "other", {"3"}},
        {"none", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "/" + (c.name ? c.name : "(null)"));
        SectionArray found(scconf_find_sections(config.get(), nullptr, c.key, c.name));
        // No match still gives an array, holding just the terminator; a null key, checked after
        // the loop, gives null instead.
        ASSERT_TRUE(found);
        EXPECT_EQ(tags(found.get()), c.tags);
    }
    EXPECT_EQ(scconf_find_sections(config.get(), nullptr, nullptr, "default"), nullptr);
}

TEST(FindSections, SearchesOnlyGivenSectionAndGrowsPastTen) {
    std::string text = "outer {\n";
    for (int i = 0; i < 25; ++i)
        text += " s n { tag = " + std::to_string(i) + "; }\n";
    // Same key and name as the inner sections, so a search that strayed out of its section would
    // show "top" among the numbers.
    text += "}\ns n { tag = top; }\n";
    auto config = parsed(text);
    SectionArray outer(scconf_find_sections(config.get(), nullptr, "outer", nullptr));
    ASSERT_TRUE(outer && outer[0]);
    SectionArray inner(scconf_find_sections(config.get(), outer[0], "s", "n"));
    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i)
        expected.push_back(std::to_string(i));
    EXPECT_EQ(tags(inner.get()), expected);
    SectionArray top(scconf_find_sections(config.get(), nullptr, "s", "n"));
    EXPECT_EQ(tags(top.get()), std::vector<std::string>{"top"});
}

TEST(PutValue, AppendsToEntryWithKeyInAnyCaseOrAddsEntryAtEnd) {
    auto config = parsed("s {\n\tProfile_Dir = a;\n\tother = b;\n}\n");
    // Valid only because the first entry of the root is the section s.
    scconf_section* s = config->root->entries->payload.section;
    const char* text = "C:\\x";
    // Both sides are char pointers, so this compares addresses: the caller's own pointer comes
    // back, not a copy.
    EXPECT_EQ(scconf_put_value(s, "profile_dir", text), text);
    EXPECT_EQ(scconf_put_value(s, "fresh", "y"), std::string("y"));
    // The existing entry keeps its spelling Profile_Dir, the value with a backslash is quoted
    // without doubling it, and line ends become CR LF.
    EXPECT_EQ(scconf::to_text(*config),
              "s  {\r\n\tProfile_Dir = a, \"C:\\x\";\r\n\tother = b;\r\n\tfresh = y;\r\n}\r\n");
    EXPECT_EQ(scconf_put_value(nullptr, "k", "v"), nullptr);
}

TEST(PutValue, IntoEmptySection) {
    scconf::ConfigPtr config(scconf_new("unused.conf"));
    EXPECT_STREQ(config->path, "unused.conf");
    scconf_put_value(config->root, "a", "1");
    scconf_put_value(config->root, "A", "2");
    EXPECT_EQ(scconf::to_text(*config), "a = 1, 2;\r\n");
}

TEST(ValueList, AppendCopiesTextsInOrderAndAcceptsNull) {
    scconf_value_list* list = nullptr;
    std::string first = "one";
    scconf_value_list* element = scconf_value_list_append(&list, first.c_str());
    ASSERT_EQ(list, element);
    first[0] = 'X';  // the list holds its own copy
    // A null text still takes a place in the list, as a node whose text is null.
    scconf_value_list_append(&list, nullptr);
    scconf_value_list_append(&list, "three");
    EXPECT_STREQ(list->text, "one");
    EXPECT_EQ(list->next->text, nullptr);
    EXPECT_STREQ(list->next->next->text, "three");
    EXPECT_EQ(list->next->next->next, nullptr);
    scconf_value_list_free(list);
    scconf_value_list_free(nullptr);
}

// Values set by a caller are written with the same quoting rules as values read.
TEST(Write, NullValueAndNamelessSectionFromCaller) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    scconf_put_value(config->root, "k", nullptr);
    EXPECT_EQ(scconf::to_text(*config), "k = ;\r\n");
}

}  // namespace
