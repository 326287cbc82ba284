#include "registration/key_hint.h"

namespace vaultix::registration {

namespace {

constexpr size_t kMinKeySize = 30;
constexpr uint8_t kSequenceTag = 0x30;

// Reads the length octets at key[at]; moves `at` past them. Short form, or long form with one
// or two octets.
std::optional<size_t> readLength(const uint8_t* key, size_t size, size_t& at) {
    if (at >= size) return std::nullopt;
    const uint8_t first = key[at++];
    if (first < 0x80) return first;
    const size_t octets = first & 0x7F;
    if (octets < 1 || octets > 2 || size - at < octets) return std::nullopt;
    size_t length = 0;
    for (size_t i = 0; i < octets; ++i)
        length = (length << 8) | key[at++];
    return length;
}

}  // namespace

std::optional<KeyHint> keyHintOf(const uint8_t* key, size_t size) {
    if (key == nullptr || size < kMinKeySize || key[0] != kSequenceTag) return std::nullopt;
    size_t at = 1;
    if (!readLength(key, size, at)) return std::nullopt;
    ++at;  // the modulus tag, not checked
    auto length = readLength(key, size, at);
    if (!length || *length > size - at) return std::nullopt;
    size_t modulus = *length;
    if (modulus > 0 && key[at] == 0) {
        ++at;
        --modulus;
    }
    KeyHint out;
    out.keyLength = static_cast<unsigned>(modulus);
    const size_t hint = modulus < kKeyHintSize ? modulus : kKeyHintSize;
    out.hint.assign(key + at, key + at + hint);
    return out;
}

}  // namespace vaultix::registration
