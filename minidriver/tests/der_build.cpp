/*
 * Builds DER from the inside out: a helper returns a finished element as bytes, and callers nest
 * it as content of the next, so a length is computed once its content is complete. Tlv writes the
 * headers, while Cat joins siblings without adding one.
 */
#include "der_build.h"

namespace romini_test {

Bytes Tlv(uint8_t tag, const Bytes& value) {
    Bytes out = {tag};
    size_t n = value.size();
    if (n < 0x80) {
        out.push_back((uint8_t)n);
    } else {
        // Long form: the length octets are collected from the low end, so 700 content bytes give
        // 82 02 BC.
        Bytes length;
        for (size_t v = n; v != 0; v >>= 8)
            length.insert(length.begin(), (uint8_t)v);
        out.push_back((uint8_t)(0x80 | length.size()));
        out.insert(out.end(), length.begin(), length.end());
    }
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Integer(uint32_t value, uint8_t tag) {
    Bytes content;
    // The loop runs at least once, so zero still gets its one content octet 00.
    do {
        content.insert(content.begin(), (uint8_t)value);
        value >>= 8;
    } while (value != 0);
    if (content[0] & 0x80) content.insert(content.begin(), 0x00);
    return Tlv(tag, content);
}

Bytes BitString(uint32_t flags) {
    int highest = -1;
    for (int n = 0; n < 32; ++n)
        if (flags & (1u << n)) highest = n;
    if (highest < 0) return Tlv(0x03, {0x00});
    size_t octets = (size_t)highest / 8 + 1;
    Bytes content(octets + 1, 0);
    // The first content octet counts the unused low bits of the last one. Flags 0x204 have bit 9
    // highest, giving 06 20 40.
    content[0] = (uint8_t)(7 - highest % 8);
    for (int n = 0; n <= highest; ++n)
        if (flags & (1u << n)) content[1 + n / 8] |= (uint8_t)(0x80 >> (n % 8));
    return Tlv(0x03, content);
}

Bytes Type1Block(size_t n, const Bytes& t) {
    Bytes block = {0x00, 0x01};
    // The resize counts the leading 00 01, so n must be at least t.size() + 3 or the subtraction
    // cuts into them or wraps.
    block.resize(n - t.size() - 1, 0xFF);
    block.push_back(0x00);
    block.insert(block.end(), t.begin(), t.end());
    return block;
}

}  // namespace romini_test
