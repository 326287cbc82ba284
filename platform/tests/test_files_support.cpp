/*
 * Forwards the file helpers to the shared test library and points the sandbox's environment
 * variables at its folder.
 */
#include "test_files_support.h"

namespace files_test {

std::string readFile(const std::filesystem::path& path) {
    return vxtest::read_file(path);
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    vxtest::write_file(path, contents);
}

// dir_ is declared before the variables, so its path is ready when they are set.
SandboxTest::SandboxTest()
    : home_("HOME", (dir_.path() / "home").string()),
      registry_("VAULTIX_REGISTRY", (dir_.path() / "registry.reg").string()),
      drives_("VAULTIX_DRIVES", (dir_.path() / "drives").string()),
      system_("VAULTIX_SYSTEM_DIR", (dir_.path() / "system32").string()) {}

}  // namespace files_test
