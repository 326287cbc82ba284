// Registry values read and written through the registry API (the platform layer's registry
// file on Linux), for tests and benches that set up or check the registry.
#pragma once

#include <optional>
#include <string>

#include "platform/win32.h"

namespace vxtest {

struct RegValue {
    DWORD type = 0;
    std::string data;  // the stored bytes, terminating NUL included
};

// Reads one value through the registry API; nothing when the key or value is missing.
std::optional<RegValue> query_value(HKEY root, const char* key, const char* value);
// Whether the key exists.
bool key_exists(HKEY root, const char* key);
// Creates the key and sets a string value (REG_SZ, NUL counted); false on failure.
bool set_string(HKEY root, const char* key, const char* value, const std::string& text);

}  // namespace vxtest
