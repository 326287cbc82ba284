// installfinish.exe (Windows x64 build) under Wine: the real registry, system directory and
// file functions.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "expected_output.h"
#include "testing/wine_program_test.h"

namespace {

namespace fs = std::filesystem;
using vxtest::read_file;
using vxtest::without_cr;
using vxtest::write_file;

// Runs installfinish.exe inside the prefix the base class provides. The tests set up registry
// values and files, call run, then look at the printed text and at what changed.
class InstallFinishWine : public vxtest::WineProgramTest {
  protected:
    InstallFinishWine() : WineProgramTest("installfinish/installfinish.exe") {}
    // Puts the program ahead of the given arguments and returns its output with carriage returns
    // removed, so expected text can use plain \n. A nonzero exit code is recorded as a failure,
    // but the output is still returned for comparison.
    std::string run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {program_};
        argv.insert(argv.end(), args.begin(), args.end());
        auto result = prefix_->run(argv);
        EXPECT_EQ(result.exit_code, 0);
        return without_cr(result.output);
    }
    std::string system_file(const std::string& name) const {
        return prefix_->drive_c("windows/system32/" + name);
    }
};

TEST_F(InstallFinishWine, MovesLibrariesThenFindsNothingToDo) {
    ASSERT_TRUE(prefix_->reg_add("HKLM\\SOFTWARE\\TavroVaultix", "InstallDir", "C:\\Kit"));
    fs::create_directories(prefix_->drive_c("Kit/install"));
    for (const char* name : kLibraries) {
        // Each file holds its own name, so reading it back later shows that the right file arrived
        // under the right name.
        write_file(prefix_->drive_c(std::string("Kit/install/") + name), name);
    }
    const std::string header = kBanner + "Source path=C:\\Kit\\install\n" + kInstalling;

    std::string first = header;
    for (const char* name : kLibraries)
        first += installed_line(name, "C:\\windows\\system32");
    EXPECT_EQ(run({}), first + kSucceeded);
    for (const char* name : kLibraries) {
        EXPECT_EQ(read_file(system_file(name)), name);
        // The source must be gone as well, which tells a move from a copy.
        EXPECT_FALSE(fs::exists(prefix_->drive_c(std::string("Kit/install/") + name)));
    }

    // The second run starts with the install directory emptied by the first, yet must still end in
    // success.
    std::string second = header;
    for (const char* name : kLibraries)
        second += no_need_line(name);
    EXPECT_EQ(run({}), second + kSucceeded);
}

TEST_F(InstallFinishWine, WithdrawClearsProviderOfBothCardTypes) {
    for (const char* key : {kSetcosKey, kCardosKey}) {
        // Both keys start with a value, so the empty result checked below has to come from the
        // run.
        ASSERT_TRUE(prefix_->reg_add(std::string("HKLM\\") + key, "Crypto Provider", "TavroCSP"));
    }
    EXPECT_EQ(run({"w"}), kSetcosBanner + "   done\n" + kCardosBanner + "   done\n");
    for (const char* key : {kSetcosKey, kCardosKey}) {
        EXPECT_EQ(prefix_->reg_query(std::string("HKLM\\") + key, "Crypto Provider"), "") << key;
    }
}

}  // namespace
