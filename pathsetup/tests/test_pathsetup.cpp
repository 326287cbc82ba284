// pathsetup, native build: every exit code and message, the file rewritten and the registry
// value recorded, inside a sandboxed registry file and drive.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_environment.h"
#include "usage_text.h"

namespace {

using vxtest::query_value;
using vxtest::read_file;
using vxtest::RunResult;
using Sandbox = vxtest::TempEnvironment;
using vxtest::write_file;

// Has to be the same key that update_registry writes, since the tests read it back independently.
constexpr char kKey[] = "SOFTWARE\\TavroVaultix\\OpenSC";
// Compared with the whole output of a run, so an extra message on success fails a test too.
constexpr char kSuccess[] = "\npathsetup finished successfully\n";
constexpr char kConfDir[] = "C:\\Kit\\conf";

// Each test gets a new fixture object and with it a sandbox_ of its own. Within one test the
// sandbox is shared, so table-driven tests carry files and registry values from one case to the
// next.
class PathSetup : public ::testing::Test {
  protected:
    // Takes only the arguments after the program name: an empty list gives the program an argc of
    // 1. The sandbox's variables are passed along so that the program and the checks in this
    // process see the same registry and drive.
    RunResult run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {PATHSETUP_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        return vxtest::run_program(argv, sandbox_.environment());
    }
    std::string conf_file() const { return sandbox_.drive_c("Kit/conf/opensc.conf"); }
    void write_conf(const std::string& text) {
        // Accepts a folder that already exists, so a test can call this again for every case of
        // its table.
        std::filesystem::create_directories(sandbox_.drive_c("Kit/conf"));
        write_file(conf_file(), text);
    }
    // Returns the recorded path, or nothing when the key or value is missing; comparing nothing
    // with a string fails the expectation without dereferencing it.
    std::optional<std::string> config_file_value() {
        auto value = query_value(HKEY_LOCAL_MACHINE, kKey, "ConfigFile");
        if (!value) return std::nullopt;
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        // The stored length counts the terminating NUL.
        EXPECT_EQ(value->data.back(), '\0');
        // The NUL is dropped so that the result compares equal to a plain literal.
        return value->data.substr(0, value->data.size() - 1);
    }
    // Looks for the key and not just the value, because update_registry creates the key first. A
    // missing key shows that the registry step did not get even that far.
    void expect_registry_untouched() { EXPECT_FALSE(vxtest::key_exists(HKEY_LOCAL_MACHINE, kKey)); }

    Sandbox sandbox_;
};

TEST_F(PathSetup, WrongArgumentCountShowsUsageAndSucceeds) {
    write_conf("app default { debug = 1; }\n");
    // The program wants an argc of exactly 2; these lists give 1 and 3, one on either side.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        RunResult result = run(args);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, kUsage);
    }
    // A rewrite would have brought CR LF and a new layout, so equality with the original text
    // shows that nothing was written.
    EXPECT_EQ(read_file(conf_file()), "app default { debug = 1; }\n");
    expect_registry_untouched();
}

// What the file becomes, for the layouts of "app default" an installation may hold.
TEST_F(PathSetup, SetsProfileDirOfAppDefault) {
    struct Case {
        const char* what;
        const char* before;
        const char* after;
    };
    // The inputs use LF and two-space indents, the expected texts CR LF and tabs, because the
    // whole file is laid out anew. In the third case the exact search for profile_dir misses
    // Profile_Dir, so scconf_put_value joins that entry and /old stays as the first of two values.
    // In the last case there is no section to change, yet the file is still written back in the
    // new layout.
    const Case cases[] = {
        {"value replaced, rest kept",
         "# conf\napp default {\n  profile_dir = /old, /older;\n  debug = 3;\n}\n",
         "# conf\r\napp default {\r\n\tprofile_dir = \"C:\\Kit\\conf\";\r\n\tdebug = 3;\r\n}\r\n"},
        {"value appended as last entry",
         "app default {\n  debug = 3;\n  reader_driver pcsc { }\n}\n",
         "app default {\r\n\tdebug = 3;\r\n\treader_driver pcsc {\r\n\t}\r\n"
         "\tprofile_dir = \"C:\\Kit\\conf\";\r\n}\r\n"},
        {"key in another case gets the value added", "app default {\n  Profile_Dir = /old;\n}\n",
         "app default {\r\n\tProfile_Dir = /old, \"C:\\Kit\\conf\";\r\n}\r\n"},
        {"section found ignoring case, first one only",
         "APP Default { debug = 1; }\napp default { debug = 2; }\n",
         "APP Default {\r\n\tdebug = 1;\r\n\tprofile_dir = \"C:\\Kit\\conf\";\r\n}\r\n"
         "app default {\r\n\tdebug = 2;\r\n}\r\n"},
        {"no app default: content unchanged", "app tool {\n  profile_dir = /old;\n}\n\n# end\n",
         "app tool {\r\n\tprofile_dir = /old;\r\n}\r\n\r\n# end\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_conf(c.before);
        // The trailing backslash is removed before the directory is used. Otherwise it would end
        // up in profile_dir, and the recorded path would have two backslashes before opensc.conf.
        RunResult result = run({"C:\\Kit\\conf\\"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.output, kSuccess);
        EXPECT_EQ(read_file(conf_file()), c.after);
        EXPECT_EQ(config_file_value(), "C:\\Kit\\conf\\opensc.conf");
    }
}

TEST_F(PathSetup, DirectoryWithoutTrailingBackslashAndExistingKey) {
    write_conf("app default { }\n");
    // Makes the key exist beforehand with another value, so the run has to open it and overwrite
    // "old".
    ASSERT_TRUE(vxtest::set_string(HKEY_LOCAL_MACHINE, kKey, "ConfigFile", "old"));
    RunResult result = run({kConfDir});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.output, kSuccess);
    EXPECT_EQ(config_file_value(), "C:\\Kit\\conf\\opensc.conf");
}

// The shipped opensc.conf only changes its profile_dir line (and its line ends).
TEST_F(PathSetup, ShippedConfigurationOnlyChangesProfileDir) {
    const std::string shipped = read_file(VAULTIX_SOURCE_DIR "/pathsetup/opensc.conf");
    // Guards the premise of the test: without such a line the loop below would replace nothing and
    // the comparison would say nothing about profile_dir.
    ASSERT_NE(shipped.find("\tprofile_dir = "), std::string::npos);
    write_conf(shipped);
    ASSERT_EQ(run({kConfDir}).exit_code, 0);
    std::string expected;
    std::istringstream lines(shipped);
    // getline strips the LF, and each line gets CR LF back. rfind with position 0 matches only at
    // the start of a line, so a commented or more deeply indented profile_dir is expected to stay
    // as it is.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("\tprofile_dir = ", 0) == 0) line = "\tprofile_dir = \"C:\\Kit\\conf\";";
        expected += line + "\r\n";
    }
    EXPECT_EQ(read_file(conf_file()), expected);
}

TEST_F(PathSetup, UnreadableConfigurationExitsWithOne) {
    struct Case {
        const char* what;
        const char* conf;  // null: no opensc.conf at all
        std::string message;
    };
    const Case cases[] = {
        {"syntax error", "app default {\n  debug = 1;\n}\n}\n",
         "\nscconf_parse() failed: Line 4: missing matching '{'\n\n"},
        {"file missing", nullptr,
         "\nscconf_parse() failed: Unable to open \"C:\\Kit\\conf\\opensc.conf\": No such file or "
         "directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the file of the previous case, so that the null case really finds none. Removing
        // a file that does not exist is no error, which covers the first pass.
        std::filesystem::remove(conf_file());
        if (c.conf != nullptr) write_conf(c.conf);
        RunResult result = run({kConfDir});
        EXPECT_EQ(result.exit_code, 1);
        // Three pieces in order: the reason printed by update_conf_file, the summary from main
        // with the exit code, then the usage.
        EXPECT_EQ(result.output,
                  c.message + "Error: couldn't change the opensc.conf file: 1\n" + kUsage);
        if (c.conf != nullptr) {
            EXPECT_EQ(read_file(conf_file()), c.conf);
        }
        expect_registry_untouched();
    }
}

// Files that writing back would damage are refused and left exactly as they were: binary
// content, nesting past 32 levels, and a file of which nothing could be read. An empty file
// has nothing to lose and is accepted.
TEST_F(PathSetup, RefusesFilesItCannotKeep) {
    std::string deep;
    for (int i = 0; i < 40; ++i)
        deep += "app default {\n";
    struct Case {
        const char* what;
        std::string conf;
        std::string message;
    };
    // Texts with a NUL inside need their length spelled out, because a plain literal would end at
    // the first NUL: 11 bytes in the first case, 30 in the second. "\x7f" stands apart from "ELF"
    // because the hex escape would otherwise take in the E. The last case parses without an error
    // but leaves no entries, so it is has_content that leads to the refusal.
    const Case cases[] = {
        {"binary garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0",
                     11),
         "\nscconf_parse() failed: Line 1: byte 0x7F: not a text file\n\n"},
        {"NUL inside a section", std::string("app default {\n  debug = 1;\0\n}\n", 30),
         "\nscconf_parse() failed: Line 2: byte 0x00: not a text file\n\n"},
        {"nested 40 deep", deep,
         "\nscconf_parse() failed: Line 33: sections nested deeper than 32 levels\n\n"},
        {"nothing kept", "\xff\xfe;garbage;\n",
         "\nError: nothing in C:\\Kit\\conf\\opensc.conf could be read as configuration; it is "
         "left as it was\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_conf(c.conf);
        RunResult result = run({kConfDir});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output,
                  c.message + "Error: couldn't change the opensc.conf file: 1\n" + kUsage);
        EXPECT_EQ(read_file(conf_file()), c.conf);
        expect_registry_untouched();
    }
    // An empty file also leaves no entries, but has_content is false for it, so the run goes on to
    // write it back and succeeds.
    write_conf("");
    RunResult result = run({kConfDir});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(read_file(conf_file()), "");
}

// Arguments that leave no usable directory are refused before anything is read.
TEST_F(PathSetup, RefusesEmptyAndOverlongDirectories) {
    const std::string longest(247, 'd');  // "\opensc.conf" brings it to 259 characters
    struct Case {
        std::string argument;
        std::string message;
    };
    // A lone backslash is stripped and leaves an empty directory, hence the same message as for no
    // text. One more "d" gives 248 + 12 = 260 characters, which leaves no room for the NUL in the
    // 260-byte buffer. The argument of 400 is cut to 259 first, which also drops its backslash, so
    // the message shows 259 x.
    const Case cases[] = {
        {"", "\nError: no directory given for opensc.conf\n"},
        {"\\", "\nError: no directory given for opensc.conf\n"},
        {longest + "d",
         "\nError: the path of opensc.conf in " + longest + "d is longer than 259 characters\n"},
        {std::string(400, 'x') + "\\", "\nError: the path of opensc.conf in " +
                                           std::string(259, 'x') +
                                           " is longer than 259 characters\n"},
        // No Windows path holds these, and a value in opensc.conf cannot hold a quote.
        {"C:\\Kit\\\"conf",
         "\nError: the directory C:\\Kit\\\"conf holds a double quote or a "
         "control character, which a Windows path cannot hold\n"},
        {"C:\\Kit\nconf",
         "\nError: the directory C:\\Kit\nconf holds a double quote or a "
         "control character, which a Windows path cannot hold\n"},
        // Accepted: the open fails instead, its message cut to the 255 characters kept.
        {longest, "\nscconf_parse() failed: " +
                      ("Unable to open \"" + longest + "\\opensc.conf\": No such file or directory")
                          .substr(0, 255) +
                      "\n"},
    };
    for (const Case& c : cases) {
        // Traces the length, as the arguments themselves can be hundreds of characters long.
        SCOPED_TRACE(c.argument.size());
        RunResult result = run({c.argument});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.output,
                  c.message + "Error: couldn't change the opensc.conf file: 1\n" + kUsage);
    }
    expect_registry_untouched();
}

// A file that cannot be written back: here the temporary file's name is taken by a folder.
TEST_F(PathSetup, UnwritableConfigurationExitsWithSystemError) {
    write_conf("app default { }\n");
    std::filesystem::create_directory(conf_file() + ".tmp");
    RunResult result = run({kConfDir});
    // The number from scconf_write passes through update_conf_file and main unchanged and becomes
    // the exit code.
    EXPECT_EQ(result.exit_code, EISDIR);
    EXPECT_EQ(result.output, std::string("\nscconf_write(): ") + std::strerror(EISDIR) +
                                 "\nError: couldn't change the opensc.conf file: " +
                                 std::to_string(EISDIR) + "\n" + kUsage);
    EXPECT_EQ(read_file(conf_file()), "app default { }\n");
    expect_registry_untouched();
}

// The registry cannot be changed: the error code is printed and returned, and the updated
// opensc.conf stays.
TEST_F(PathSetup, RegistryFailureExitsWithItsCodeKeepingFile) {
    write_conf("app default { }\n");
    const std::string blocker = sandbox_.dir().file("not-a-folder");
    // A plain file stands where a folder would be needed, so no registry file can be opened or
    // created beneath it.
    write_file(blocker, "");
    setenv("VAULTIX_REGISTRY", (blocker + "/registry.reg").c_str(), 1);
    HKEY key = nullptr;
    // Makes the same failing call in this process to learn the error code, so the test does not
    // have to assume a particular number.
    const LONG code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                      nullptr, &key, nullptr);
    ASSERT_NE(code, ERROR_SUCCESS);

    // environment() still names the usable registry file, so the child gets a copy with the path
    // replaced; the setenv above serves the call in this process.
    auto env = sandbox_.environment();
    for (auto& [name, value] : env) {
        if (name == "VAULTIX_REGISTRY") value = blocker + "/registry.reg";
    }
    RunResult result = vxtest::run_program({PATHSETUP_PROGRAM, kConfDir}, env);
    char line[96];
    std::snprintf(line, sizeof line, "RegCreateKeyEx() returned error %d (0x%x)\n",
                  static_cast<int>(code), static_cast<unsigned>(code));
    // A native exit status keeps only the low 8 bits, so a code of 1021 would arrive as 253. The
    // printed number is the full code.
    EXPECT_EQ(result.exit_code, code & 0xff);
    EXPECT_EQ(result.output, std::string(line) + "Error: couldn't change the registry: " +
                                 std::to_string(code) + "\n" + kUsage);
    // The file step comes before the registry step and is not undone, so the new profile_dir is
    // there.
    EXPECT_EQ(read_file(conf_file()),
              "app default {\r\n\tprofile_dir = \"C:\\Kit\\conf\";\r\n}\r\n");
}

}  // namespace
