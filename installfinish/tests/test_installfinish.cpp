// installfinish, native build: the install and withdraw runs against a sandboxed registry
// file, drive C: and system directory. Every run exits with 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "expected_output.h"
#include "testing/run_program.h"
#include "testing/temp_environment.h"

namespace {

namespace fs = std::filesystem;
using vxtest::query_value;
using vxtest::read_file;
using vxtest::RunResult;
using Sandbox = vxtest::TempEnvironment;
using vxtest::set_string;
using vxtest::write_file;

constexpr char kInstallKey[] = "SOFTWARE\\TavroVaultix";

// Googletest builds a new fixture object for each test, so every test has its own sandbox_. The
// helpers prepare the input, run the program and form the output expected of a full installation.
class InstallFinish : public ::testing::Test {
  protected:
    // Runs the program in the fixture's sandbox and returns what it printed. The exit code is
    // checked here for every caller; it is 0 even after a failure, so tests tell success from
    // failure by the text.
    std::string run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {INSTALLFINISH_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult result = vxtest::run_program(argv, sandbox_.environment());
        EXPECT_EQ(result.exit_code, 0);
        return result.output;
    }
    // InstallDir = C:\Kit, with the three libraries in C:\Kit\install.
    void prepare_installation() {
        ASSERT_TRUE(set_string(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDir", "C:\\Kit"));
        // An empty name gives the install folder itself, which must exist before the files are
        // written.
        fs::create_directories(source(""));
        // Each file's content carries its own name, so a library copied under another's name would
        // be noticed.
        for (const char* name : kLibraries)
            write_file(source(name), std::string("lib ") + name);
    }
    std::string source(const std::string& name) const {
        return sandbox_.drive_c("Kit/install/" + name);
    }
    std::string installed_output() const {
        std::string text = kBanner + "Source path=C:\\Kit\\install\n" + kInstalling;
        for (const char* name : kLibraries)
            text += installed_line(name);
        return text + kSucceeded;
    }

    Sandbox sandbox_;
};

TEST_F(InstallFinish, MovesLibrariesIntoSystemDirectory) {
    prepare_installation();
    // An existing file at one destination shows that the copy replaces it.
    write_file(sandbox_.system_dir("opensc-tv.dll"), "older build");
    EXPECT_EQ(run({}), installed_output());
    for (const char* name : kLibraries) {
        EXPECT_EQ(read_file(sandbox_.system_dir(name)), std::string("lib ") + name);
        EXPECT_FALSE(fs::exists(source(name))) << name;
    }
}

// A second run finds the source folder empty: nothing to do, and that is a success.
TEST_F(InstallFinish, SecondRunHasNothingToInstall) {
    prepare_installation();
    // Only empties the source folder; its output is covered by the test above.
    run({});
    std::string expected = kBanner + "Source path=C:\\Kit\\install\n" + kInstalling;
    for (const char* name : kLibraries)
        expected += no_need_line(name);
    EXPECT_EQ(run({}), expected + kSucceeded);
}

// Withdrawing needs exactly one argument equal to a lower-case w. "W" fails the comparison and two
// arguments make argc 3, so both runs fall through to installing.
TEST_F(InstallFinish, UpperCaseWAndTwoArgumentsInstall) {
    for (const auto& args : {std::vector<std::string>{"W"}, std::vector<std::string>{"w", "w"}}) {
        // Repeated for each case because the previous run moved the sources away. The libraries it
        // left in the system directory are simply overwritten.
        prepare_installation();
        EXPECT_EQ(run(args), installed_output());
    }
}

// A destination that cannot be written (here a folder holds its name): its line, the other
// files still moved, the failure closing line, the source kept for the next run.
TEST_F(InstallFinish, UnwritableDestinationFailsOnlyItsFile) {
    prepare_installation();
    // CopyFileA cannot replace a folder by a file and fails with 5, access denied. The middle row
    // is chosen so that the output shows a file handled before the failure and one after it.
    fs::create_directories(sandbox_.system_dir("opensc-pkcs11-tv.dll"));
    EXPECT_EQ(run({}),
              kBanner + "Source path=C:\\Kit\\install\n" + kInstalling +
                  installed_line("opensc-tv.dll") +
                  "  - couldn't install C:\\Windows\\system32\\opensc-pkcs11-tv.dll: 0x5\n" +
                  installed_line("pkcs15init-tv.dll") + kFailed);
    EXPECT_TRUE(fs::exists(source("opensc-pkcs11-tv.dll")));
    EXPECT_FALSE(fs::exists(source("pkcs15init-tv.dll")));
}

TEST_F(InstallFinish, RegistryProblemsStopBeforeCopying) {
    struct Case {
        const char* what;
        std::string install_dir;  // empty: the key is not created
        // Creates the key without InstallDir, so that opening succeeds and the query is what
        // fails.
        bool key_only;
        std::string error_line;
    };
    // 0x2 is ERROR_FILE_NOT_FOUND, returned for a missing key and a missing value alike. 0xea is
    // ERROR_MORE_DATA: 3 + 188 characters and the NUL make 192 bytes.
    const Case cases[] = {
        {"key missing", "", false, "ERR RegOpenKey(HKLM, SOFTWARE\\TavroVaultix): 0x2\n"},
        {"InstallDir missing", "", true, "ERR RegQueryValueEx(InstallDir): 0x2\n"},
        // More than the 190 bytes accepted.
        {"InstallDir too long", "C:\\" + std::string(188, 'k'), false,
         "ERR RegQueryValueEx(InstallDir): 0xea\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in this sandbox's environment and not the fixture's, which is why run()
        // is not used here.
        Sandbox fresh;
        if (c.key_only) {
            // Writing an unrelated value is enough to bring the key into being.
            ASSERT_TRUE(set_string(HKEY_LOCAL_MACHINE, kInstallKey, "Other", "x"));
        }
        if (!c.install_dir.empty()) {
            ASSERT_TRUE(set_string(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDir", c.install_dir));
        }
        RunResult result = vxtest::run_program({INSTALLFINISH_PROGRAM}, fresh.environment());
        EXPECT_EQ(result.exit_code, 0);
        // Neither the source path nor the "Installing files" line appears, as both are printed
        // only after the folder has been read.
        EXPECT_EQ(result.output, kBanner + c.error_line + kFailed);
        EXPECT_TRUE(fs::is_empty(fresh.system_dir("")));
    }
}

// The longest InstallDir accepted: 189 characters and the NUL make the 190 bytes.
TEST_F(InstallFinish, LongestInstallDirAccepted) {
    // 3 + 186 = 189 characters. With "\install", a backslash and the longest library name (20) the
    // path has 218, well within the 260-byte buffer.
    const std::string dir = "C:\\" + std::string(186, 'k');
    ASSERT_TRUE(set_string(HKEY_LOCAL_MACHINE, kInstallKey, "InstallDir", dir));
    std::string expected = kBanner + "Source path=" + dir + "\\install\n" + kInstalling;
    // No install folder is created for this path, so each library counts as already moved and the
    // run succeeds.
    for (const char* name : kLibraries)
        expected += no_need_line(name);
    EXPECT_EQ(run({}), expected + kSucceeded);
}

// Takes over the sandbox and run() of the install tests and adds the card type keys.
class Withdraw : public InstallFinish {
  protected:
    void register_card(const char* key) {
        // Starts from a non-empty provider, so that a run which changed nothing would fail
        // expect_cleared.
        ASSERT_TRUE(set_string(HKEY_LOCAL_MACHINE, key, "Crypto Provider", "TavroCSP"));
    }
    void expect_cleared(const char* key) {
        auto value = query_value(HKEY_LOCAL_MACHINE, key, "Crypto Provider");
        // Stops here when the value is absent, before it is dereferenced. Clearing means the value
        // stays, with empty text.
        ASSERT_TRUE(value);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        // The stored data includes the terminating zero, so an empty text is one zero byte and not
        // an empty string.
        EXPECT_EQ(value->data, std::string(1, '\0'));
    }
};

TEST_F(Withdraw, ClearsProviderOfBothCardTypes) {
    register_card(kSetcosKey);
    register_card(kCardosKey);
    // The SetCOS entry comes first, as in the program's table, and no installation banner is
    // printed.
    EXPECT_EQ(run({"w"}), kSetcosBanner + "   done\n" + kCardosBanner + "   done\n");
    expect_cleared(kSetcosKey);
    expect_cleared(kCardosKey);
}

// A missing card type key is reported, not created, and the other one is still cleared.
TEST_F(Withdraw, MissingSetcosKeyStillClearsCardos) {
    register_card(kCardosKey);
    EXPECT_EQ(run({"w"}), kSetcosBanner +
                              "ERR RegOpenKey(HKLM, SOFTWARE\\...\\SetCOS_4.4.1): 0x2\n" +
                              kCardosBanner + "   done\n");
    expect_cleared(kCardosKey);
    // Guards against opening the key with a call that would create it.
    EXPECT_FALSE(vxtest::key_exists(HKEY_LOCAL_MACHINE, kSetcosKey));
}

// The failure now comes on the last entry, after the first has been cleared.
TEST_F(Withdraw, MissingCardosKeyReported) {
    register_card(kSetcosKey);
    EXPECT_EQ(run({"w"}), kSetcosBanner + "   done\n" + kCardosBanner +
                              "ERR RegOpenKey(HKLM, SOFTWARE\\...\\CardOS 43B): 0x2\n");
    expect_cleared(kSetcosKey);
}

}  // namespace
