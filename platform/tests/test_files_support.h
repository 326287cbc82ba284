// Shared pieces of the registry, file and path tests: a sandbox of temporary folders that the
// platform's environment variables point at, and small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace files_test {

using vxtest::ScopedEnv;
using vxtest::TempDir;

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// HOME, VAULTIX_REGISTRY, VAULTIX_DRIVES and VAULTIX_SYSTEM_DIR point into a fresh temporary
// folder for the test's lifetime.
class SandboxTest : public ::testing::Test {
  protected:
    SandboxTest();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path registryFile() const { return root() / "registry.reg"; }
    std::filesystem::path drives() const { return root() / "drives"; }
    std::filesystem::path systemDir() const { return root() / "system32"; }

  private:
    TempDir dir_;
    ScopedEnv home_;
    ScopedEnv registry_;
    ScopedEnv drives_;
    ScopedEnv system_;
};

// Closes an opened registry key.
struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyClose>;

}  // namespace files_test
