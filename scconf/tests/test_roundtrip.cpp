// A realistic file survives reading and writing with its content: comments, blank lines,
// nested sections, quoted values; only the layout is normalised, and only once.
#include <gtest/gtest.h>

#include <string>

#include "scconf/scconf.h"
#include "scconf/scconf.hpp"
#include "testing/temp_dir.h"

using vxtest::read_file;
using vxtest::TempDir;
using vxtest::write_file;

namespace {

// Mixes layouts the writer does not reproduce: LF line ends, blanks for indentation, a space
// before ';', a list over two lines and a comment behind an opening brace.
const char kOriginal[] =
    "# Configuration file for the kit\n"
    "\n"
    "app default {\n"
    "    # debug level\n"
    "    debug = 0;\n"
    "    profile_dir = \"C:\\Program Files\\TavroVaultix\\conf\";\n"
    "\n"
    "    reader_driver pcsc {\n"
    "        max_send_size = 255 ;\n"
    "        enable_pinpad = false;\n"
    "    }\n"
    "    card_drivers = cardos, setcos,\n"
    "                   default;\n"
    "    framework pkcs15 {\n"
    "        builtin_emulators = esteid, openpgp;\n"
    "        emulate tv_card {\n"
    "            module = \"C:\\Windows\\system32\\pkcs15init-tv.dll\";\n"
    "        }\n"
    "    }\n"
    "}\n"
    "\n"
    "app tool {   # the card tool\n"
    "    lock_login = true;\n"
    "}\n";

// Differences from the input: CR LF ends, one TAB per level, the driver list on one line, and the
// comment behind the brace moved to its own line inside the section. tv_card gains quotes because
// '_' is not among the characters the writer leaves bare; keys such as profile_dir are written
// without quotes.
const char kNormalised[] =
    "# Configuration file for the kit\r\n"
    "\r\n"
    "app default {\r\n"
    "\t# debug level\r\n"
    "\tdebug = 0;\r\n"
    "\tprofile_dir = \"C:\\Program Files\\TavroVaultix\\conf\";\r\n"
    "\r\n"
    "\treader_driver pcsc {\r\n"
    "\t\tmax_send_size = 255;\r\n"
    "\t\tenable_pinpad = false;\r\n"
    "\t}\r\n"
    "\tcard_drivers = cardos, setcos, default;\r\n"
    "\tframework pkcs15 {\r\n"
    "\t\tbuiltin_emulators = esteid, openpgp;\r\n"
    "\t\temulate \"tv_card\" {\r\n"
    "\t\t\tmodule = \"C:\\Windows\\system32\\pkcs15init-tv.dll\";\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}\r\n"
    "\r\n"
    "app tool {\r\n"
    "\t# the card tool\r\n"
    "\tlock_login = true;\r\n"
    "}\r\n";

// Replaces opensc.conf in `dir` with `text`, then parses it and writes it over itself, since a
// null path makes scconf_write use the config's own path. Returns the bytes on disk afterwards.
std::string read_and_write(const TempDir& dir, const std::string& text) {
    write_file(dir.file("opensc.conf"), text);
    scconf::ConfigPtr config(scconf_new(dir.file("opensc.conf").c_str()));
    EXPECT_EQ(scconf_parse(config.get()), 1);
    EXPECT_EQ(scconf_write(config.get(), nullptr), 0);
    return read_file(dir.file("opensc.conf"));
}

TEST(RoundTrip, ContentSurvivesLayoutIsNormalised) {
    TempDir dir;
    const std::string once = read_and_write(dir, kOriginal);
    EXPECT_EQ(once, kNormalised);
    // Feeding the output back must change nothing: the added quotes and the CR LF ends are layout
    // and do not become content.
    EXPECT_EQ(read_and_write(dir, once), once);
}

TEST(RoundTrip, ValuesReadBackAfterWrite) {
    TempDir dir;
    read_and_write(dir, kOriginal);
    scconf::Loaded conf = scconf::load(dir.file("opensc.conf"));
    ASSERT_EQ(conf.status, 1) << conf.error;
    const scconf_section* app = scconf::find_section(conf.config.get(), {{"app", "default"}});
    EXPECT_EQ(scconf::text(app, "profile_dir"), "C:\\Program Files\\TavroVaultix\\conf");
    EXPECT_EQ(scconf::texts(app, "card_drivers"),
              (std::vector<std::string>{"cardos", "setcos", "default"}));
    // The search starts at the app section, not at the root, and tv_card matches though the file
    // now holds it in quotes.
    EXPECT_EQ(
        scconf::text(scconf::find_section(app, {{"framework", "pkcs15"}, {"emulate", "tv_card"}}),
                     "module"),
        "C:\\Windows\\system32\\pkcs15init-tv.dll");
}

}  // namespace
