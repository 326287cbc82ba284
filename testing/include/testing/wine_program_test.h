// A GoogleTest fixture for one x64 Windows program under Wine. The prefix is shared by the whole
// test program, as starting Wine in a fresh prefix is slow; a test is skipped when the Windows
// build is missing. Only for programs built with vaultix_wine_test (VAULTIX_MINGW_X64_DIR).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/ci.h"
#include "testing/wine_prefix.h"

namespace vxtest {

class WineProgramTest : public ::testing::Test {
  protected:
    // relative: the program's path in the x64 build tree, e.g. "pathsetup/pathsetup.exe".
    explicit WineProgramTest(const char* relative) : relative_(relative) {}

    static void SetUpTestSuite() { prefix_ = new WinePrefix(); }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override {
        program_ = windows_program(VAULTIX_MINGW_X64_DIR, relative_);
        if (program_.empty()) VXTEST_UNAVAILABLE("the x64 Windows build is missing");
        ASSERT_TRUE(prefix_->ready()) << "wine did not start";
    }

    static inline WinePrefix* prefix_ = nullptr;
    std::string program_;

  private:
    const char* relative_;
};

}  // namespace vxtest
