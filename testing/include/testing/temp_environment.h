// A throw-away world for one test: the platform layer's registry file, drives, system folder
// and HOME in a temporary folder, set for this process (in-process registry and file calls)
// and handed to the programs it starts. Nothing a test does reaches the real $HOME.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "testing/registry_values.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace vxtest {

class ScopedEnv;

class TempEnvironment {
  public:
    TempEnvironment();
    ~TempEnvironment();
    TempEnvironment(const TempEnvironment&) = delete;
    TempEnvironment& operator=(const TempEnvironment&) = delete;

    const std::filesystem::path& root() const { return dir_.path(); }
    const TempDir& dir() const { return dir_; }
    // The variables the programs see (also set in this process while the object lives).
    const Environment& environment() const { return environment_; }
    std::filesystem::path registry_file() const { return root() / "registry.reg"; }
    std::filesystem::path drives() const { return root() / "drives"; }
    std::filesystem::path system_folder() const { return root() / "system32"; }
    // Where the Win32 path "C:\<relative>" lives ('/' separated).
    std::string drive_c(const std::string& relative) const;
    // Where "C:\Windows\system32\<name>" lives.
    std::string system_dir(const std::string& name) const;

  private:
    TempDir dir_;
    Environment environment_;
    std::vector<std::unique_ptr<ScopedEnv>> set_;
};

}  // namespace vxtest
