// The Windows x64 build of register_card_files under Wine (crypt32 and the registry of Wine)
// against the Linux build over the platform stand-in, for cards given as files: both
// registrations are listed by the same dump and compared.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "card_files.h"
#include "registration_support.h"
#include "testing/run_program.h"
#include "testing/temp_environment.h"
#include "testing/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using vxtest::run_program;
using vxtest::WinePrefix;
using vxtest::without_cr;

struct TestCard {
    const char* folder;
    vaultix::registration::CardFacts facts;
    const char* closingLine;
};

// The demo card, then chainCard() (a root, an intermediate, an 18-byte ID, trailing spaces in its
// label and a CA certificate registration refuses: one error on both platforms).
const std::vector<TestCard>& testCards() {
    static const std::vector<TestCard> cards = {
        {"demo", registration_test::bindAndRead(simcard::build_card(simcard::demo_profile())),
         "Certificate registration done, 0 error(s)\n"},
        {"chain", registration_test::bindAndRead(registration_test::chainCard()),
         "Certificate registration done, 1 error(s)\n"},
    };
    return cards;
}

class RegistrationWine : public ::testing::Test {
  protected:
    void SetUp() override {
        program_ = vxtest::windows_program(VAULTIX_MINGW_X64_DIR,
                                           "cardtool/registration/register_card_files.exe");
        if (program_.empty()) GTEST_SKIP() << "the x64 Windows build is missing";
    }

    std::string program_;
};

void writeCard(const TestCard& card, const fs::path& folder) {
    fs::create_directories(folder);
    ASSERT_FALSE(card.facts.certificates.empty());
    ASSERT_TRUE(vaultix::registration::writeCardFiles(card.facts, folder.string()));
}

std::string runLinux(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {REGISTER_CARD_FILES};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = run_program(argv);
    EXPECT_EQ(result.exit_code, 0);
    return result.output;
}

TEST_F(RegistrationWine, CardsRegisterAlikeOnBothPlatforms) {
    vxtest::TempEnvironment registry;
    WinePrefix prefix;
    ASSERT_TRUE(prefix.ready()) << "wine did not start";
    for (const TestCard& card : testCards()) {
        SCOPED_TRACE(card.folder);
        const fs::path linuxCard = registry.root() / card.folder;
        writeCard(card, linuxCard);
        EXPECT_EQ(runLinux({"register", (linuxCard / "card.txt").string()}), card.closingLine);
        const std::string linuxDump = runLinux({"dump"});

        writeCard(card, prefix.drive_c(card.folder));
        const std::string description = std::string("C:\\") + card.folder + "\\card.txt";
        const auto first = prefix.run({program_, "register", description});
        EXPECT_EQ(first.exit_code, 0);
        EXPECT_EQ(without_cr(first.output), card.closingLine);
        const std::string wineDump = without_cr(prefix.run({program_, "dump"}).output);
        EXPECT_EQ(wineDump, linuxDump);

        // A second run under Wine changes nothing and reports the same.
        const auto second = prefix.run({program_, "register", description});
        EXPECT_EQ(without_cr(second.output), card.closingLine);
        EXPECT_EQ(without_cr(prefix.run({program_, "dump"}).output), wineDump);
    }
}

}  // namespace
