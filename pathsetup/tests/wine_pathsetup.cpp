// pathsetup.exe (Windows x64 build) under Wine: the real registry and file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "usage_text.h"
#include "wine_prefix.h"

namespace {

using installer_test::WinePrefix;
using installer_test::without_cr;

constexpr char kKey[] = "HKLM\\SOFTWARE\\TavroVaultix\\OpenSC";

class PathSetupWine : public ::testing::Test {
  protected:
    // One prefix for the whole program: starting Wine in a fresh prefix is slow.
    static void SetUpTestSuite() { prefix_ = new WinePrefix(); }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override {
        program_ =
            installer_test::windows_program(VAULTIX_MINGW_X64_DIR, "pathsetup/pathsetup.exe");
        if (program_.empty()) GTEST_SKIP() << "the x64 Windows build is missing";
        ASSERT_TRUE(prefix_->ready()) << "wine did not start";
        std::filesystem::create_directories(prefix_->drive_c("Kit/conf"));
    }
    std::string conf_file() const { return prefix_->drive_c("Kit/conf/opensc.conf"); }

    static WinePrefix* prefix_;
    std::string program_;
};

WinePrefix* PathSetupWine::prefix_ = nullptr;

TEST_F(PathSetupWine, RewritesConfigurationAndSetsConfigFile) {
    write_file(conf_file(), "# kit\napp default {\n  profile_dir = /old;\n  debug = 0;\n}\n");
    auto result = prefix_->run({program_, "C:\\Kit\\conf\\"});
    EXPECT_EQ(result.exit_code, 0);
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

}  // namespace
