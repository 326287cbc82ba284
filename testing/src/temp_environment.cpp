#include "testing/temp_environment.h"

#include <filesystem>

#include "testing/scoped_env.h"

namespace vxtest {

TempEnvironment::TempEnvironment() {
    const std::string base = root().string();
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

namespace {

struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key != nullptr) RegCloseKey(key);
    }
};

}  // namespace

std::optional<RegValue> query_value(HKEY root, const char* key, const char* value) {
    KeyCloser open;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &open.key) != ERROR_SUCCESS) return std::nullopt;
    RegValue result;
    DWORD size = 0;
    if (RegQueryValueExA(open.key, value, nullptr, &result.type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    result.data.resize(size);
    if (RegQueryValueExA(open.key, value, nullptr, &result.type,
                         reinterpret_cast<BYTE*>(result.data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    result.data.resize(size);
    return result;
}

bool key_exists(HKEY root, const char* key) {
    KeyCloser open;
    return RegOpenKeyExA(root, key, 0, KEY_READ, &open.key) == ERROR_SUCCESS;
}

bool set_string(HKEY root, const char* key, const char* value, const std::string& text) {
    KeyCloser open;
    if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &open.key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    return RegSetValueExA(open.key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace vxtest
