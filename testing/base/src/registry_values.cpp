/*
 * Reads, tests and writes Windows registry values, turning failed API calls into an empty optional
 * or false. Each function opens its own key and leaves closing it to KeyCloser, so early returns
 * do not leak the handle.
 */
#include "testing/registry_values.h"

namespace vxtest {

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
    // With no buffer the call reports just the type and the size, which the second call needs.
    if (RegQueryValueExA(open.key, value, nullptr, &result.type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    result.data.resize(size);
    if (RegQueryValueExA(open.key, value, nullptr, &result.type,
                         reinterpret_cast<BYTE*>(result.data.data()), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The second call sets size to the bytes it really returned, which may be fewer.
    result.data.resize(size);
    return result;
}

bool key_exists(HKEY root, const char* key) {
    KeyCloser open;
    return RegOpenKeyExA(root, key, 0, KEY_READ, &open.key) == ERROR_SUCCESS;
}

bool set_string(HKEY root, const char* key, const char* value, const std::string& text) {
    KeyCloser open;
    // Opens the key if it exists and creates it otherwise.
    if (RegCreateKeyExA(root, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &open.key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // REG_SZ data includes the terminating NUL: "ab" is stored as 3 bytes.
    return RegSetValueExA(open.key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

}  // namespace vxtest
