// What the current user's system stores ("MY", "CA", "ROOT") hold, read back through the
// CryptoAPI names (on Linux the platform layer's stores in the registry file).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace vxtest {

using Bytes = std::vector<uint8_t>;

// The DER of every certificate in the store, in enumeration order; empty when the store
// cannot be opened.
std::vector<Bytes> store_certificates(const char* store);

struct ProvInfo {
    std::u16string container;
    std::u16string provider;
    DWORD type = 0;
    DWORD key_spec = 0;
};

// The key-provider property of that certificate in "MY"; nothing when the certificate or its
// property is missing.
std::optional<ProvInfo> prov_info_in_my(const Bytes& der);

}  // namespace vxtest
