/*
 * Decodes a DER element's header at an offset and leaves its content unchecked, so a caller must
 * compare end() with the buffer size before reading on; length() goes the other way.
 */
#include "der_walk.h"

namespace vxtest::der {

std::optional<Element> at(const simcard::Bytes& bytes, size_t offset) {
    if (offset + 2 > bytes.size()) return std::nullopt;
    Element e;
    e.offset = offset;
    const uint8_t first = bytes[offset + 1];
    if (first < 0x80) {
        e.header = 2;
        e.length = first;
        return e;
    }
    const size_t count = first & 0x7F;
    // Indefinite form (0x80) is refused here. Bytes 82 01 0A after the tag give count 2, length
    // 266 and header 4.
    if (count == 0 || count > 4 || offset + 2 + count > bytes.size()) return std::nullopt;
    for (size_t i = 0; i < count; ++i)
        e.length = (e.length << 8) | bytes[offset + 2 + i];
    e.header = 2 + count;
    return e;
}

simcard::Bytes length(size_t n) {
    if (n < 0x80) return {static_cast<uint8_t>(n)};
    simcard::Bytes out;
    for (size_t v = n; v; v >>= 8)
        out.insert(out.begin(), static_cast<uint8_t>(v));
    // The count goes in last, when out holds just the length bytes: 300 becomes 82 01 2C.
    out.insert(out.begin(), static_cast<uint8_t>(0x80 | out.size()));
    return out;
}

}  // namespace vxtest::der
