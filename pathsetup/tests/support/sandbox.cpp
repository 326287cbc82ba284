/*
 * Builds a private folder tree, points the environment variables at it and puts the old values
 * back on destruction. The registry helpers further down call the Win32 registry functions in this
 * process, so they belong inside the lifetime of a Sandbox, while the variables lead into its
 * folder.
 */
#include "sandbox.h"

#include <cstdlib>
#include <filesystem>

namespace installer_test {

Sandbox::Sandbox() {
    const std::string root = dir_.path().string();
    environment_ = {{"VAULTIX_REGISTRY", root + "/registry/registry.reg"},
                    {"VAULTIX_DRIVES", root + "/drives"},
                    {"VAULTIX_SYSTEM_DIR", root + "/system32"},
                    {"HOME", root + "/home"}};
    std::filesystem::create_directories(root + "/drives/c");
    std::filesystem::create_directories(root + "/system32");
    std::filesystem::create_directories(root + "/home");
    for (const auto& [name, value] : environment_) {
        const char* old = std::getenv(name.c_str());
        // An unset variable is saved as a single NUL, which no environment value can contain, so
        // it stays distinct from one set to an empty string.
        saved_.emplace_back(name, old != nullptr ? old : std::string(1, '\0'));
        setenv(name.c_str(), value.c_str(), 1);
    }
}

// The body runs before the members are destroyed, so the variables are restored before dir_
// removes the folder.
Sandbox::~Sandbox() {
    for (const auto& [name, value] : saved_) {
        if (!value.empty() && value[0] == '\0') {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

std::string Sandbox::drive_c(const std::string& relative) const {
    return (dir_.path() / "drives" / "c" / relative).string();
}

std::string Sandbox::system_dir(const std::string& name) const {
    return (dir_.path() / "system32" / name).string();
}

namespace {

// Closes the key on every return path; a key that was never opened stays null and is skipped.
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
    // The first call passes no buffer and only learns the type and size; the second fetches the
    // bytes.
    if (RegQueryValueExA(open.key, value, nullptr, &result.type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    result.data.resize(size);
    if (RegQueryValueExA(open.key, value, nullptr, &result.type,
                         reinterpret_cast<BYTE*>(result.data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call rewrites size, so the string is cut to what was really delivered.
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
    // "old" is stored as 4 bytes: c_str() supplies the NUL that the added 1 counts.
    return RegSetValueExA(open.key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace installer_test
