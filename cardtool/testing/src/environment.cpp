/*
 * Gives a test program one temporary environment, created by the first tempRoot call and kept
 * until exit, and installs or removes the card profile inside it.
 */
#include "cardtool_test/environment.h"

#include <stdexcept>

#include "testing/kit_profile.h"
#include "testing/scoped_env.h"
#include "testing/temp_environment.h"

namespace cardtool_test {

const std::filesystem::path& tempRoot() {
    struct Environment {
        vxtest::TempEnvironment files;
        vxtest::ScopedEnv noRealReaders{"VAULTIX_PCSCLITE", "none"};
    };
    static const Environment environment;
    return environment.files.root();
}

void installCardProfile() {
    // Calling tempRoot here also sets the environment up before the profile is installed.
    if (!vxtest::install_kit_profile(tempRoot() / "install", VAULTIX_SOURCE_DIR))
        throw std::runtime_error("cannot install the kit's card profile");
}

void removeCardProfile() {
    vxtest::remove_kit_profile();
}

}  // namespace cardtool_test
