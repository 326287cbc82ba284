// Secrets in memory: PINs, unblocking codes, passwords, key parts, and the APDUs and answers
// that carry them. One buffer per holder, wiped whenever it is given up: on release, on
// clear(), and when it grows (the old buffer is wiped before it is freed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Overwrites the bytes with zeros; the stores are never optimised away.
void wipeSecret(void* data, size_t size) noexcept;
// A buffer an interface made the caller hold (a byte vector, a string): its bytes wiped.
void wipeSecret(std::vector<uint8_t>& bytes) noexcept;
void wipeSecret(std::string& text) noexcept;

class Secret {
  public:
    Secret() noexcept = default;
    // A copy of the bytes; the caller's own buffer stays the caller's to wipe.
    Secret(const void* data, size_t size);
    explicit Secret(std::string_view text) : Secret(text.data(), text.size()) {}
    explicit Secret(const char* text) : Secret(std::string_view(text)) {}
    explicit Secret(std::span<const uint8_t> bytes) : Secret(bytes.data(), bytes.size()) {}
    // Never from a std::string: a short one keeps its bytes inside the string object (on the
    // stack, as often as not), where a move leaves them behind. Take a std::string_view of a
    // buffer whose owner wipes it.
    Secret(const std::string&) = delete;
    Secret(std::string&&) = delete;
    // The vector's bytes, which are then wiped in place (an answer an interface returned).
    static Secret takeFrom(std::vector<uint8_t>& bytes);

    Secret(const Secret& other) : Secret(other.data_, other.size_) {}
    Secret& operator=(const Secret& other);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();

    // Room for capacity bytes, so that filling in place never moves the buffer.
    void reserve(size_t capacity);
    void assign(const void* data, size_t size);
    void append(const void* data, size_t size);
    void push_back(uint8_t byte) { append(&byte, 1); }
    // The size set; bytes added take the fill value.
    void resize(size_t size, uint8_t fill = 0);
    // Wiped and emptied; the buffer is kept for the next value.
    void clear() noexcept;

    uint8_t* data() noexcept { return data_ ? data_ : empty_; }
    const uint8_t* data() const noexcept { return data_ ? data_ : empty_; }
    char* chars() noexcept { return reinterpret_cast<char*>(data()); }
    // Always terminated by a zero after the last byte, for the interfaces that take a C string.
    const char* c_str() const noexcept { return reinterpret_cast<const char*>(data()); }
    std::string_view text() const noexcept { return {c_str(), size_}; }
    std::span<const uint8_t> bytes() const noexcept { return {data(), size_}; }
    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    uint8_t operator[](size_t i) const noexcept { return data_[i]; }

    // Compared in constant time for a given length (the lengths are not secret).
    bool equals(const void* other, size_t size) const noexcept;
    bool equals(std::string_view other) const noexcept {
        return equals(other.data(), other.size());
    }
    bool equals(std::span<const uint8_t> other) const noexcept {
        return equals(other.data(), other.size());
    }

  private:
    void release() noexcept;

    uint8_t* data_ = nullptr;  // capacity_ + 1 bytes: the last one terminates
    size_t size_ = 0;
    size_t capacity_ = 0;
    // What an empty holder shows: an empty text.
    static inline uint8_t empty_[1] = {0};
};

}  // namespace platform
