/*
 * Keeps secret bytes in one heap buffer that is zeroed before it is freed. Content enters through
 * append and resize, which get their room from reserve, the one place that allocates; release is
 * the one place that frees. An allocated buffer has capacity_ + 1 bytes, and a zero follows the
 * last used one.
 */
#include "secret/secret.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {

void wipeSecret(void* data, size_t size) noexcept {
    // Through a volatile pointer: a store to memory about to be freed is not dropped.
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void wipeSecret(std::vector<uint8_t>& bytes) noexcept {
    // Up to the capacity, since a vector that shrank still has old bytes past its end. The size
    // stays as it was.
    wipeSecret(bytes.data(), bytes.capacity());
}

void wipeSecret(std::string& text) noexcept {
    wipeSecret(text.data(), text.capacity());
}

Secret::Secret(const void* data, size_t size) {
    assign(data, size);
}

Secret Secret::takeFrom(std::vector<uint8_t>& bytes) {
    Secret s(bytes.data(), bytes.size());
    wipeSecret(bytes);
    return s;
}

Secret& Secret::operator=(const Secret& other) {
    // Without the self check, assign would wipe the source before copying it.
    if (this != &other) assign(other.data(), other.size_);
    return *this;
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

Secret::~Secret() {
    release();
}

void Secret::release() noexcept {
    if (data_) {
        wipeSecret(data_, capacity_ + 1);
        delete[] data_;
    }
    data_ = nullptr;
    size_ = capacity_ = 0;
}

void Secret::reserve(size_t capacity) {
    if (capacity <= capacity_ && data_) return;
    // Allocated before the old buffer is touched, so a failed allocation leaves the value intact.
    // The zero fill also supplies the terminator.
    auto* grown = new uint8_t[capacity + 1]();
    if (data_) std::memcpy(grown, data_, size_);
    // Saved because release() sets size_ to 0.
    const size_t size = size_;
    release();
    data_ = grown;
    size_ = size;
    capacity_ = capacity;
}

void Secret::assign(const void* data, size_t size) {
    // Zeroes the whole buffer first, so the source must not lie inside it.
    clear();
    append(data, size);
}

void Secret::append(const void* data, size_t size) {
    if (size == 0) {
        if (!data_) reserve(0);
        return;
    }
    // At least doubles: a full buffer of 8 that takes one more byte grows to 16.
    if (size_ + size > capacity_) reserve(std::max(size_ + size, capacity_ * 2));
    std::memcpy(data_ + size_, data, size);
    size_ += size;
    data_[size_] = 0;
}

void Secret::resize(size_t size, uint8_t fill) {
    if (size > capacity_ || !data_) reserve(std::max(size, capacity_));
    if (size > size_)
        std::memset(data_ + size_, fill, size - size_);
    else
        wipeSecret(data_ + size, size_ - size);
    size_ = size;
    data_[size_] = 0;
}

void Secret::clear() noexcept {
    if (data_) wipeSecret(data_, capacity_ + 1);
    size_ = 0;
}

bool Secret::equals(const void* other, size_t size) const noexcept {
    if (size != size_) return false;
    const auto* o = static_cast<const uint8_t*>(other);
    uint8_t diff = 0;
    // Differences are gathered without an early exit, so the time does not show where the first
    // mismatch is.
    for (size_t i = 0; i < size; ++i)
        diff |= static_cast<uint8_t>(data()[i] ^ o[i]);
    return diff == 0;
}

}  // namespace platform
