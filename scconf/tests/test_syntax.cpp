// The configuration syntax, read from a file and written back: what is accepted, repaired or
// refused, with which message, and the exact bytes written.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"
#include "testing/temp_dir.h"
#include "testing/case_names.h"

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// One input with everything expected of it. Cases that fail to parse have a `written` text too,
// because the entries read before the error stay in the tree.
struct SyntaxCase {
    const char* name;
    const char* input;
    int status;           // scconf_parse's result
    const char* message;  // the error text on failure
    const char* written;  // the bytes scconf_write produces from what was read
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of SyntaxCase;
// failure output then shows the case name instead of raw bytes.
void PrintTo(const SyntaxCase& c, std::ostream* out) {
    *out << c.name;
}

// Some cases traced: in "a = b z;" z starts a new key, which the semicolon ends without leaving an
// entry, so just "a = b;" is written. "a=b;" is read as one word, since '=' does not end a word,
// and nothing is written. A section without a name comes out as "s  {", with two spaces around the
// empty name. A value entry exists from its '=' on: "a = }" leaves "a = ;", while "a }" leaves
// nothing of a.
const SyntaxCase kCases[] = {
    {"section_with_quoted_path", "app default { profile_dir = \"C:\\x\\conf\"; }", 1, "",
     "app default {\r\n\tprofile_dir = \"C:\\x\\conf\";\r\n}\r\n"},
    {"missing_semicolon_starts_new_key", "a = b z;", 1, "", "a = b;\r\n"},
    {"same_key_any_case_merges", "a = x; A = y;", 1, "", "a = x, y;\r\n"},
    {"close_at_top_level", "a = 1;\n\n}\n", 0, "Line 3: missing matching '{'\n", "a = 1;\r\n\r\n"},
    {"second_name_without_comma", "a b z {", 0, "Line 1: not expecting 'z'\n", ""},
    {"names_joined_by_comma", "a b, z {\n}", 1, "", "a b, z {\r\n}\r\n"},
    {"section_without_name", "a {\n}", 1, "", "a  {\r\n}\r\n"},
    {"blank_lines_kept", "a = 1;\n\n\nb = 2;\n", 1, "", "a = 1;\r\n\r\n\r\nb = 2;\r\n"},
    {"crlf_input", "a = 1;\r\n\r\nb = 2;\r\n", 1, "", "a = 1;\r\n\r\nb = 2;\r\n"},
    {"quoting_of_values", "v = \"a b\", \"c:d\", \"e\\f\", \"g_h\", Ab9.!/x;", 1, "",
     "v = \"a b\", \"c:d\", \"e\\f\", \"g_h\", Ab9.!/x;\r\n"},
    {"open_section_at_end", "s {\n a = 1;\n", 1, "", "s  {\r\n\ta = 1;\r\n}\r\n"},
    {"missing_semicolon_before_brace", "s {\n a = 1\n}\n", 1, "", "s  {\r\n\ta = 1;\r\n}\r\n"},
    {"word_runs_into_equals", "a=b;", 1, "", ""},
    {"comments_on_own_lines", "# top\na = 1; # tail\n", 1, "", "# top\r\na = 1;\r\n# tail\r\n"},
    {"empty_value_written_as_nothing", "a = \"\";", 1, "", "a = ;\r\n"},
    {"lone_quote_at_end", "a = \"", 1, "", "a = ;\r\n"},
    {"unclosed_quote_ends_at_line_end", "a = \"abc\nb = c;\n", 1, "", "a = abc;\r\nb = c;\r\n"},
    {"unclosed_quote_keeps_line_count", "a = \"abc\n}", 0, "Line 2: missing matching '{'\n",
     "a = abc;\r\n"},
    {"names_before_equals_dropped", "a b = c;", 1, "", "a = c;\r\n"},
    {"value_list", "a = 1, 2,3;", 1, "", "a = 1, 2, 3;\r\n"},
    {"nested_sections", "a {\nb c {\nd = e;\n}\n}\n", 1, "",
     "a  {\r\n\tb c {\r\n\t\td = e;\r\n\t}\r\n}\r\n"},
    {"error_line_counts_comments_and_blanks", "# c\n\na = 1;\nb c d {\n", 0,
     "Line 4: not expecting 'd'\n", "# c\r\n\r\na = 1;\r\n"},
    {"equals_without_key", "= a;", 0, "Line 1: not expecting '='\n", ""},
    {"comma_without_key", ", a", 0, "Line 1: not expecting ','\n", ""},
    {"brace_without_key", "{", 0, "Line 1: not expecting '{'\n", ""},
    {"close_after_key", "s {\na }", 0, "Line 2: not expecting '}'\n", "s  {\r\n}\r\n"},
    {"close_after_equals", "s {\na = }", 0, "Line 2: not expecting '}'\n",
     "s  {\r\n\ta = ;\r\n}\r\n"},
    {"same_key_in_other_section_not_merged", "a = 1;\ns {\na = 2;\n}\n", 1, "",
     "a = 1;\r\ns  {\r\n\ta = 2;\r\n}\r\n"},
    {"quoted_key_and_name", "\"k 1\" \"n:1\" {\n}", 1, "", "k 1 \"n:1\" {\r\n}\r\n"},
};

class Syntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, ParsesAndWritesBack) {
    const SyntaxCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("in.conf"), c.input);
    scconf::ConfigPtr config(scconf_new(dir.file("in.conf").c_str()));
    ASSERT_TRUE(config);
    ASSERT_EQ(scconf_parse(config.get()), c.status);
    if (c.status == 1) {
        EXPECT_EQ(config->error_text, nullptr);
    } else {
        ASSERT_NE(config->error_text, nullptr);
        EXPECT_STREQ(config->error_text, c.message);
    }
    // Runs after a failed parse as well: writing what was read so far must succeed. The separate
    // target leaves the input file alone.
    ASSERT_EQ(scconf_write(config.get(), dir.file("out.conf").c_str()), 0);
    EXPECT_EQ(read_file(dir.file("out.conf")), c.written);
    // The file and the string come from the same walk through two different sinks, so they must
    // agree byte for byte.
    EXPECT_EQ(scconf::to_text(*config), c.written);
}

// The last argument supplies the test names, which gtest requires to be unique and made of
// letters, digits and underscores; a new row's name has to fit that.
INSTANTIATE_TEST_SUITE_P(Cases, Syntax, ::testing::ValuesIn(kCases), vxtest::ByName());

// The tree behind the first edge cases, not only its written form.
TEST(SyntaxTree, SectionWithNameHoldsOneValueEntry) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    ASSERT_EQ(scconf::parse_text(*config, "app default {\n profile_dir = \"C:\\x\\conf\";\n}"), 1);
    const scconf_entry* app = config->root->entries;
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->kind, SCCONF_SECTION);
    EXPECT_STREQ(app->key, "app");
    const scconf_section* section = app->payload.section;
    EXPECT_EQ(section->parent, config->root);
    ASSERT_NE(section->names, nullptr);
    EXPECT_STREQ(section->names->text, "default");
    EXPECT_EQ(section->names->next, nullptr);
    const scconf_entry* value = section->entries;
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, SCCONF_VALUE);
    EXPECT_STREQ(value->key, "profile_dir");
    ASSERT_NE(value->payload.values, nullptr);
    // Backslashes are plain characters in the syntax: the parsed text holds C:\x\conf, with
    // nothing taken as an escape.
    EXPECT_STREQ(value->payload.values->text, "C:\\x\\conf");
    EXPECT_EQ(value->payload.values->next, nullptr);
    EXPECT_EQ(value->next, nullptr);
}

TEST(SyntaxTree, MergedKeyKeepsFirstSpellingAndBothValues) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    ASSERT_EQ(scconf::parse_text(*config, "a = x; b = 1; A = y;"), 1);
    const scconf_entry* a = config->root->entries;
    EXPECT_STREQ(a->key, "a");
    // The later A adds y to the entry of a, although b stands between them; no third entry
    // appears.
    EXPECT_EQ(scconf::texts(config->root, "A"), (std::vector<std::string>{"x", "y"}));
    ASSERT_NE(a->next, nullptr);
    EXPECT_STREQ(a->next->key, "b");
    EXPECT_EQ(a->next->next, nullptr);
}

TEST(SyntaxTree, SectionWithoutNameGetsOneEmptyName) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    ASSERT_EQ(scconf::parse_text(*config, "s { }"), 1);
    const scconf_section* s = config->root->entries->payload.section;
    // One empty element, not an empty list: the writer puts nothing for it between the two spaces
    // of "s  {".
    ASSERT_NE(s->names, nullptr);
    EXPECT_STREQ(s->names->text, "");
    EXPECT_EQ(s->names->next, nullptr);
}

// Tokens longer than any first buffer survive whole.
TEST(SyntaxTree, LongTokensKeptWhole) {
    const std::string key(700, 'k');
    const std::string value(100000, 'v');
    scconf::ConfigPtr config(scconf_new(nullptr));
    ASSERT_EQ(scconf::parse_text(*config, key + " = \"" + value + "\";"), 1);
    EXPECT_EQ(scconf::text(config->root, key), value);
    // The value is all letters, so the writer leaves out the quotes the input had.
    EXPECT_EQ(scconf::to_text(*config), key + " = " + value + ";\r\n");
}

// A message never outgrows the 256-byte error text, whatever the offending word.
TEST(SyntaxTree, LongOffendingWordTruncatedInMessage) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    // b is already the section's name, so the run of z, with no comma before it, is the offending
    // word.
    ASSERT_EQ(scconf::parse_text(*config, "a b " + std::string(1000, 'z') + " {"), 0);
    ASSERT_NE(config->error_text, nullptr);
    // 255 characters and the terminating NUL fill the 256 bytes.
    EXPECT_EQ(std::string(config->error_text).size(), 255u);
    EXPECT_EQ(std::string(config->error_text).rfind("Line 1: not expecting 'zzz", 0), 0u);
}

// Sections nest at most 32 deep: the 33rd level is refused with its line, however deep the
// input goes on (far deeper than a call stack could follow), and the tree read up to there is
// released without recursion. Within the bound the writer indents one TAB per level.
TEST(SyntaxTree, NestingPastThirtyTwoLevelsIsRefused) {
    // Repeats `open` `levels` times. Sections opened this way need no closing braces, as the end
    // of the input closes them.
    auto nested = [](int levels, const char* open) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += open;
        return text;
    };
    struct Case {
        const char* what;
        std::string text;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"32 levels", nested(32, "s {\n"), 1, ""},
        {"33 levels", nested(33, "s {\n"), 0, "Line 33: sections nested deeper than 32 levels\n"},
        {"300,000 levels on one line", nested(300000, "s {"), 0,
         "Line 1: sections nested deeper than 32 levels\n"},
        {"closed ones do not count", nested(20, "s {") + nested(20, "}") + nested(32, "t {"), 1,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scconf::ConfigPtr config(scconf_new(nullptr));
        ASSERT_EQ(scconf::parse_text(*config, c.text), c.status);
        // A successful parse leaves the error text null, which EXPECT_STREQ does not take as equal
        // to an empty string, hence the mapping.
        EXPECT_STREQ(config->error_text != nullptr ? config->error_text : "", c.message);
    }

    scconf::ConfigPtr written(scconf_new(nullptr));
    ASSERT_EQ(scconf::parse_text(*written, nested(32, "s {")), 1);
    const std::string text = scconf::to_text(*written);
    // An opening line has 6 characters, so two of them and one TAB make 13; the last two closing
    // lines make 4 + 3 = 7.
    EXPECT_EQ(text.substr(0, 13), "s  {\r\n\ts  {\r\n");
    EXPECT_EQ(text.substr(text.size() - 7), "\t}\r\n}\r\n");
    // The top level has no indentation, so the 32nd section stands behind 31 TABs; being empty,
    // its closing line follows at once.
    EXPECT_NE(text.find(std::string(31, '\t') + "s  {\r\n" + std::string(31, '\t') + "}\r\n"),
              std::string::npos);
}

// A file holding a control byte (anything below a blank but TAB, CR and LF, or DEL) is not a
// text file: refused with the byte and its line, wherever the byte stands.
TEST(SyntaxTree, ControlBytesAreRefused) {
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"NUL first", std::string("\0a = 1;", 7), "Line 1: byte 0x00: not a text file\n"},
        {"inside a word",
         std::string("a = b\x01"
                     "c;"),
         "Line 1: byte 0x01: not a text file\n"},
        {"inside a comment", std::string("# x\n#\x1b[0m\n"),
         "Line 2: byte 0x1B: not a text file\n"},
        {"inside quotes", std::string("a {\n b = \"x\x7fy\";\n}"),
         "Line 2: byte 0x7F: not a text file\n"},
        {"form feed", std::string("a = 1;\f"), "Line 1: byte 0x0C: not a text file\n"},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11),
         "Line 2: byte 0x1A: not a text file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scconf::ConfigPtr config(scconf_new(nullptr));
        ASSERT_EQ(scconf::parse_text(*config, c.text), 0);
        EXPECT_STREQ(config->error_text, c.message);
    }
    // TAB, CR, LF and bytes above 0x7F (UTF-8) are text.
    scconf::ConfigPtr config(scconf_new(nullptr));
    // UTF-8 for ü and ß, two bytes each; the literal is split so that the e does not join the \x9f
    // escape.
    ASSERT_EQ(scconf::parse_text(*config,
                                 "a\t= \"Gr\xc3\xbc\xc3\x9f"
                                 "e\";\r\n"),
              1);
    EXPECT_EQ(scconf::text(config->root, "a"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
}

TEST(ParseString, SyntaxErrorHasGenericText) {
    scconf::ConfigPtr config(scconf_new(nullptr));
    EXPECT_EQ(scconf_parse_string(config.get(), "a = 1;"), 1);
    // Reuses the config after a success. The error text carries no line number here, unlike the
    // one parse_text leaves for the same kind of input.
    EXPECT_EQ(scconf_parse_string(config.get(), "}"), 0);
    EXPECT_STREQ(config->error_text, "Failed to parse configuration string");
}

TEST(ParseFile, MissingFileNamesPathAndReason) {
    TempDir dir;
    const std::string path = dir.file("absent.conf");
    scconf::ConfigPtr config(scconf_new(path.c_str()));
    // -1 tells a file that could not be read from a text that was refused, which gives 0.
    EXPECT_EQ(scconf_parse(config.get()), -1);
    EXPECT_EQ(std::string(config->error_text),
              "Unable to open \"" + path + "\": No such file or directory");
}

// A file that opens but cannot be read (here a folder) must not pass for an empty one.
TEST(ParseFile, UnreadableFileFails) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("folder.conf"));
    scconf::ConfigPtr config(scconf_new(dir.file("folder.conf").c_str()));
    // On Linux fopen opens a folder for reading, and the error first shows when bytes are read.
    EXPECT_EQ(scconf_parse(config.get()), -1);
    EXPECT_EQ(std::string(config->error_text),
              "Unable to read \"" + dir.file("folder.conf") + "\": Is a directory");
}

}  // namespace
