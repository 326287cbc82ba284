// Definite-length DER encodings of the few universal types PKCS#15 uses.
#include "pkcs15/der.h"

namespace pkcs15::der {
namespace {

void put_identifier(Bytes& out, uint32_t tag) {
    bool started = false;
    // Leading zero octets are skipped, so 0x30 gives one octet and 0x5F20 gives 5F 20. Once an
    // octet is written, later zeros are kept.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto octet = static_cast<uint8_t>(tag >> shift);
        if (octet != 0 || started || shift == 0) {
            out.push_back(octet);
            started = true;
        }
    }
}

// Below 128 the length is its own octet. Above that, a count octet comes first: 200 gives 81 C8
// and 300 gives 82 01 2C. The octets are collected lowest first and written in reverse.
void put_length(Bytes& out, size_t length) {
    if (length < 0x80) {
        out.push_back(static_cast<uint8_t>(length));
        return;
    }
    uint8_t octets[sizeof(size_t)];
    size_t count = 0;
    for (size_t rest = length; rest != 0; rest >>= 8)
        octets[count++] = static_cast<uint8_t>(rest);
    out.push_back(static_cast<uint8_t>(0x80 | count));
    while (count > 0)
        out.push_back(octets[--count]);
}

// Minimal two's complement content octets.
Bytes integer_content(int64_t value) {
    Bytes content;
    for (int shift = 56; shift >= 0; shift -= 8)
        content.push_back(static_cast<uint8_t>(value >> shift));
    size_t skip = 0;
    // A leading octet goes only if the next one still carries the same sign: 127 shrinks to 7F,
    // but 128 stays 00 80 because 80 alone would read as -128. The bound leaves at least one
    // octet, so zero is 00.
    while (skip + 1 < content.size()) {
        const bool redundant_zero = content[skip] == 0x00 && (content[skip + 1] & 0x80) == 0;
        const bool redundant_ones = content[skip] == 0xFF && (content[skip + 1] & 0x80) != 0;
        if (!redundant_zero && !redundant_ones) break;
        ++skip;
    }
    content.erase(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(skip));
    return content;
}

}  // namespace

Bytes tlv(uint32_t tag, ByteView value) {
    Bytes out;
    out.reserve(value.size() + 8);
    put_identifier(out, tag);
    put_length(out, value.size());
    out.insert(out.end(), value.begin(), value.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The tag is written as given, so the caller must include the constructed bit, as context(n, true)
// does. Without it check_nested would not look inside.
Bytes constructed(uint32_t tag, std::initializer_list<Bytes> parts) {
    return tlv(tag, concat(parts));
}

Bytes sequence(std::initializer_list<Bytes> parts) {
    return tlv(kSequence, concat(parts));
}

Bytes integer(int64_t value) {
    return tlv(kInteger, integer_content(value));
}

Bytes enumerated(int64_t value) {
    return tlv(kEnumerated, integer_content(value));
}

Bytes boolean(bool value) {
    // DER allows only FF for true.
    const uint8_t octet = value ? 0xFF : 0x00;
    return tlv(kBoolean, ByteView(&octet, 1));
}

Bytes octet_string(ByteView value) {
    return tlv(kOctetString, value);
}

Bytes utf8_string(std::string_view text) {
    return tlv(kUtf8String, ByteView(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Flags 5 have highest bit 2, so one data octet with 7 - 2 = 5 unused bits: content 05 A0.
// bits_to_flags reverses this.
Bytes bit_string(uint32_t flags) {
    int highest = -1;
    for (int bit = 0; bit < 32; ++bit)
        if (flags & (1u << bit)) highest = bit;
    const size_t octets = static_cast<size_t>(highest + 8) / 8;  // 0 when no bit is set
    Bytes content(1 + octets, 0);
    // Without any bit set highest is -1 and the formula would give 8, beyond the allowed 7, so the
    // content is a lone 00.
    content[0] = octets == 0 ? 0 : static_cast<uint8_t>(7 - highest % 8);
    for (int bit = 0; bit <= highest; ++bit)
        if (flags & (1u << bit)) content[1 + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return tlv(kBitString, content);
}

}  // namespace pkcs15::der
