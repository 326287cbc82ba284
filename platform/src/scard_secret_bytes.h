// APDUs carry PINs (VERIFY, CHANGE REFERENCE DATA) and answers carry decrypted data, so the
// copies this layer makes are cleared when they are released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct SecretBytes {
    std::vector<uint8_t> bytes;

    SecretBytes() = default;
    explicit SecretBytes(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    ~SecretBytes() { wipe(); }

    // Clears the bytes through a volatile pointer so the stores are not optimised away.
    void wipe() {
        volatile uint8_t* p = bytes.data();
        for (size_t i = 0; i < bytes.size(); ++i)
            p[i] = 0;
    }
};

}  // namespace platform
