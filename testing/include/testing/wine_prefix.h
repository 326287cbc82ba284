// A private Wine prefix in a temporary folder, started once, for running the Windows x64
// builds of the installer helpers: the same set-up as the shell checks' (testing/shell/).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace vxtest {

class WinePrefix {
  public:
    // Creates and starts the prefix (this takes a while the first time).
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Whether wine runs here at all.
    bool ready() const { return ready_; }
    // Runs a program (a .exe path on this machine or a Windows command such as "reg").
    RunResult run(const std::vector<std::string>& argv) const;
    // The data of a value as "wine reg query" shows it; nothing when missing.
    std::optional<std::string> reg_query(const std::string& key, const std::string& value) const;
    // Sets a string value with "wine reg add", creating the key.
    bool reg_add(const std::string& key, const std::string& value, const std::string& data) const;
    // Where "C:\<relative>" lives ('/' separated; Wine's own names are lower case).
    std::string drive_c(const std::string& relative) const;

  private:
    TempDir dir_;
    Environment environment_;
    bool ready_ = false;
};

// The x64 or x86 build of a program, or "" when that Windows tree has not been built.
std::string windows_program(const char* build_dir, const char* relative);

}  // namespace vxtest
