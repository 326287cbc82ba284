/*
 * Creates folders for a C drive, a system folder and a home, and holds one ScopedEnv for each
 * variable that names a path of this environment, until the object is destroyed.
 */
#include "testing/temp_environment.h"

#include <filesystem>

#include "testing/scoped_env.h"

namespace vxtest {

TempEnvironment::TempEnvironment() {
    const std::string base = root().string();
    // The registry path is only named here; the constructor creates the three folders but no
    // registry file.
    environment_ = {{"VAULTIX_REGISTRY", registry_file().string()},
                    {"VAULTIX_DRIVES", drives().string()},
                    {"VAULTIX_SYSTEM_DIR", system_folder().string()},
                    {"HOME", base + "/home"}};
    std::filesystem::create_directories(drives() / "c");
    std::filesystem::create_directories(system_folder());
    std::filesystem::create_directories(base + "/home");
    for (const auto& [name, value] : environment_)
        set_.push_back(std::make_unique<ScopedEnv>(name.c_str(), value));
}

TempEnvironment::~TempEnvironment() = default;

std::string TempEnvironment::drive_c(const std::string& relative) const {
    return (drives() / "c" / relative).string();
}

std::string TempEnvironment::system_dir(const std::string& name) const {
    return (system_folder() / name).string();
}

}  // namespace vxtest
