// APDUs carry PINs (VERIFY, CHANGE REFERENCE DATA) and answers carry decrypted data, so the
// copies this layer makes are cleared when they are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace platform {

struct SecretBytes {
    std::vector<uint8_t> bytes;

    SecretBytes() = default;
    explicit SecretBytes(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    void wipe() { SecureZeroMemory(bytes.data(), bytes.size()); }
};

}  // namespace platform
