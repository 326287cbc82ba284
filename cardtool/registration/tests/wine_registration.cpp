// The Windows x64 build of register_card_files under Wine (crypt32 and the registry of Wine)
// against the Linux build over the platform stand-in, for the demo card given as files: both
// registrations are listed by the same dump and compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "card_files.h"
#include "registration_support.h"
#include "run_program.h"
#include "wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using installer_test::run_program;
using installer_test::WinePrefix;
using installer_test::without_cr;
using registration_test::TempRegistry;

const char kClosingLine[] = "Certificate registration done, 0 error(s)\n";

class RegistrationWine : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = installer_test::windows_program(VAULTIX_MINGW_X64_DIR,
                                                   "cardtool/registration/register_card_files.exe");
        if (program_.empty()) GTEST_SKIP() << "the x64 Windows build is missing";
    }

    std::string program_;
};

// The demo card's facts, written as files into `folder`.
void writeDemoCard(const fs::path& folder) {
    static const vaultix::registration::CardFacts card =
        registration_test::bindAndRead(simcard::build_card(simcard::demo_profile()));
    fs::create_directories(folder);
    ASSERT_EQ(card.certificates.size(), 3u);
    ASSERT_TRUE(vaultix::registration::writeCardFiles(card, folder.string()));
}

std::string runLinux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {REGISTER_CARD_FILES};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = run_program(argv);
    EXPECT_EQ(result.exit_code, 0);
    return result.output;
}

TEST_F(RegistrationWine, DemoCardRegistersAlikeOnBothPlatforms) {
    TempRegistry registry;
    const fs::path linuxCard = registry.folder() / "card";
    writeDemoCard(linuxCard);
    EXPECT_EQ(runLinux({"register", (linuxCard / "card.txt").string()}), kClosingLine);
    const std::string linuxDump = runLinux({"dump"});

    WinePrefix prefix;
    ASSERT_TRUE(prefix.ready()) << "wine did not start";
    writeDemoCard(prefix.drive_c("card"));
    const auto first = prefix.run({program_, "register", "C:\\card\\card.txt"});
    EXPECT_EQ(first.exit_code, 0);
    EXPECT_EQ(without_cr(first.output), kClosingLine);
    const std::string wineDump = without_cr(prefix.run({program_, "dump"}).output);
    EXPECT_EQ(wineDump, linuxDump);

    // A second run under Wine changes nothing either.
    const auto second = prefix.run({program_, "register", "C:\\card\\card.txt"});
    EXPECT_EQ(without_cr(second.output), kClosingLine);
    EXPECT_EQ(without_cr(prefix.run({program_, "dump"}).output), wineDump);
}

}  // namespace
