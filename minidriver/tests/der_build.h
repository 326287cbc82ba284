// DER encoding helpers for building PKCS#15 test files by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace romini_test {

using Bytes = std::vector<uint8_t>;

Bytes Tlv(uint8_t tag, const Bytes& value);
Bytes Cat(std::initializer_list<Bytes> parts);
inline Bytes Seq(std::initializer_list<Bytes> parts) {
    return Tlv(0x30, Cat(parts));
}
inline Bytes Ctx(uint8_t tag, std::initializer_list<Bytes> parts) {
    return Tlv(tag, Cat(parts));
}
inline Bytes Octets(const Bytes& value) {
    return Tlv(0x04, value);
}
inline Bytes Utf8(const std::string& text) {
    return Tlv(0x0C, Bytes(text.begin(), text.end()));
}
inline Bytes Boolean(bool value) {
    return Tlv(0x01, {(uint8_t)(value ? 0xFF : 0x00)});
}
// A non-negative INTEGER in minimal DER (a leading 00 when the high bit is set).
Bytes Integer(uint32_t value, uint8_t tag = 0x02);
// A BIT STRING whose bit n (from the most significant bit of the first octet) is flag 1 << n.
Bytes BitString(uint32_t flags);
// The PKCS #1 v1.5 signature block of n bytes for t: 00 01 FF.. 00 t.
Bytes Type1Block(size_t n, const Bytes& t);

}  // namespace romini_test
