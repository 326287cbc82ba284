// pathsetup.exe (Windows x64 build) under Wine: the real registry and file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "usage_text.h"
#include "testing/wine_program_test.h"

namespace {

using vxtest::read_file;
using vxtest::without_cr;
using vxtest::write_file;

// The root is part of the text here, because reg_query takes the whole key as one string.
constexpr char kKey[] = "HKLM\\SOFTWARE\\TavroVaultix\\OpenSC";

class PathSetupWine : public vxtest::WineProgramTest {
  protected:
    PathSetupWine() : WineProgramTest("pathsetup/pathsetup.exe") {}
    void SetUp() override {
        WineProgramTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before prefix_ is used.
        if (IsSkipped() || HasFatalFailure()) return;
        std::filesystem::create_directories(prefix_->drive_c("Kit/conf"));
    }
    std::string conf_file() const { return prefix_->drive_c("Kit/conf/opensc.conf"); }
};

TEST_F(PathSetupWine, RewritesConfigurationAndSetsConfigFile) {
    write_file(conf_file(), "# kit\napp default {\n  profile_dir = /old;\n  debug = 0;\n}\n");
    auto result = prefix_->run({program_, "C:\\Kit\\conf\\"});
    EXPECT_EQ(result.exit_code, 0);
    // The Windows build prints CR LF, so the output is reduced to LF before comparing. The file
    // below is compared as it is, since its CR LF line ends are part of what is tested.
    EXPECT_EQ(without_cr(result.output), "\npathsetup finished successfully\n");
    EXPECT_EQ(
        read_file(conf_file()),
        "# kit\r\napp default {\r\n\tprofile_dir = \"C:\\Kit\\conf\";\r\n\tdebug = 0;\r\n}\r\n");
    EXPECT_EQ(prefix_->reg_query(kKey, "ConfigFile"), "C:\\Kit\\conf\\opensc.conf");
}

TEST_F(PathSetupWine, SyntaxErrorExitsWithOne) {
    write_file(conf_file(), "app default {\n}\n}\n");
    auto result = prefix_->run({program_, "C:\\Kit\\conf"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(without_cr(result.output),
              std::string("\nscconf_parse() failed: Line 3: missing matching '{'\n\n") +
                  "Error: couldn't change the opensc.conf file: 1\n" + kUsage);
}

// The Windows build refuses a file that is not text and leaves it as it was.
TEST_F(PathSetupWine, BinaryFileIsRefusedAndKept) {
    // The length of 11 keeps the bytes after the first NUL. The message names 0x00, the fourth
    // byte, so the 0x90 before it is not what stops the parser.
    const std::string garbage("MZ\x90\0\x03\0\0\0\x04\0\0", 11);
    write_file(conf_file(), garbage);
    auto result = prefix_->run({program_, "C:\\Kit\\conf"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(without_cr(result.output),
              std::string("\nscconf_parse() failed: Line 1: byte 0x00: not a text file\n\n") +
                  "Error: couldn't change the opensc.conf file: 1\n" + kUsage);
    EXPECT_EQ(read_file(conf_file()), garbage);
}

}  // namespace
