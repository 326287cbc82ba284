// PINs and deciphered blocks held by the module: wiped when released or replaced. One small
// type behind one header, so that the house's shared secret type can take its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace vxp11 {

class SecretBytes {
  public:
    SecretBytes() = default;
    SecretBytes(const uint8_t* data, size_t size) { assign(data, size); }
    ~SecretBytes() { clear(); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    // Replaces the value; sized once, so no reallocation leaves an unwiped copy behind.
    void assign(const uint8_t* data, size_t size) {
        clear();
        bytes_.reserve(size);
        if (size) bytes_.assign(data, data + size);
    }
    // Wipes the whole capacity: an earlier, longer value may sit behind the end.
    void clear() {
        bytes_.resize(bytes_.capacity());
        if (!bytes_.empty()) SecureZeroMemory(bytes_.data(), bytes_.size());
        bytes_.clear();
    }
    // For values built in place (a deciphered block): room for size bytes, zeroed.
    uint8_t* prepare(size_t size) {
        clear();
        bytes_.resize(size);
        return bytes_.data();
    }
    void truncate(size_t size) {
        if (size < bytes_.size()) {
            SecureZeroMemory(bytes_.data() + size, bytes_.size() - size);
            bytes_.resize(size);
        }
    }
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }

  private:
    std::vector<uint8_t> bytes_;
};

}  // namespace vxp11
