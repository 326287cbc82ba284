// Byte strings that hold card secrets (PIN and unblocking values, key PEM text): wiped when
// released or overwritten, compared in constant time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simcard {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

class SecretBytes {
  public:
    SecretBytes() = default;
    explicit SecretBytes(ByteView bytes) : bytes_(bytes.begin(), bytes.end()) {}
    explicit SecretBytes(std::string_view text) : bytes_(text.begin(), text.end()) {}
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes() { wipe(); }

    ByteView view() const { return bytes_; }
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
    }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    // Constant-time comparison (the lengths are not secret).
    bool equals(ByteView other) const;

  private:
    void wipe() noexcept;
    Bytes bytes_;
};

// Wipes a buffer the caller owns (a temporary copy of a secret).
void wipe(std::string& s) noexcept;
void wipe(Bytes& b) noexcept;

}  // namespace simcard
