// Bounded DER reading: every length is checked against the range before it is used.
#include "pkcs15/der.h"

namespace pkcs15::der {

// The class and constructed bits sit in the first identifier octet, so a packed tag is shifted
// down to it. 0x5F20 gives 0x5F, which is primitive although its last octet has bit 0x20 set.
bool Element::constructed() const {
    uint32_t first = tag;
    while (first > 0xFF)
        first >>= 8;
    return (first & 0x20) != 0;
}

// pos_ moves only after a whole element has been accepted, so after a failure offset() is the
// start of the damaged element. The error is sticky: later calls return nothing.
std::optional<Element> Reader::next() {
    if (error_ != ReadError::None || at_end()) return std::nullopt;
    const size_t start = pos_;
    size_t p = pos_;
    uint32_t tag = data_[p++];
    if ((tag & 0x1F) == 0x1F) {
        // High tag number: up to three more octets fit the packed form.
        for (int more = 0;; ++more) {
            // A fourth extra octet would push the first one out of the 32-bit tag.
            if (more == 3) return error_ = ReadError::BadTag, std::nullopt;
            if (p >= data_.size()) return error_ = ReadError::Truncated, std::nullopt;
            const uint8_t octet = data_[p++];
            tag = (tag << 8) | octet;
            if ((octet & 0x80) == 0) break;
        }
    }
    if (p >= data_.size()) return error_ = ReadError::Truncated, std::nullopt;
    size_t length = data_[p++];
    if (length & 0x80) {
        const size_t count = length & 0x7F;
        // Indefinite lengths are not DER; four octets are more than any card file holds.
        if (count == 0 || count > 4) return error_ = ReadError::BadLength, std::nullopt;
        // p never exceeds the size, so the subtraction cannot wrap, whereas adding a large length
        // to p might.
        if (data_.size() - p < count) return error_ = ReadError::Truncated, std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | data_[p++];
    }
    if (data_.size() - p < length) return error_ = ReadError::Truncated, std::nullopt;
    Element e;
    e.tag = tag;
    e.value = data_.subspan(p, length);
    e.whole = data_.subspan(start, p + length - start);
    pos_ = p + length;
    return e;
}

namespace {

// PKCS#15 objects are six levels deep at most; deeper levels are not looked into.
constexpr int kMaxNestingDepth = 16;

// Primitive content is not descended into. The loop also ends on damage, so r.error() decides the
// result of this level.
ReadError check_nested(ByteView data, int depth) {
    Reader r(data);
    while (auto e = r.next()) {
        if (!e->constructed() || depth >= kMaxNestingDepth) continue;
        const ReadError inner = check_nested(e->value, depth + 1);
        if (inner != ReadError::None) return inner;
    }
    return r.error();
}

}  // namespace

ReadError check_nested(ByteView data) {
    return check_nested(data, 0);
}

std::optional<Element> parse_single(ByteView data) {
    Reader r(data);
    auto e = r.next();
    // Bytes left over after the element are refused, as is an empty range.
    if (!e || !r.at_end()) return std::nullopt;
    return e;
}

std::optional<int64_t> to_integer(ByteView value) {
    if (value.empty() || value.size() > 8) return std::nullopt;
    // Starting from all ones extends the sign of a negative value: FF gives -1, while 00 80 gives
    // 128.
    uint64_t v = (value[0] & 0x80) ? ~uint64_t{0} : 0;
    for (uint8_t octet : value)
        v = (v << 8) | octet;
    return static_cast<int64_t>(v);
}

std::optional<uint32_t> bits_to_flags(ByteView value) {
    if (value.empty() || value[0] > 7) return std::nullopt;
    uint32_t flags = 0;
    // Content 05 A0 has 8 - 5 = 3 bits, of which 0 and 2 are set, giving flags 5. With no data
    // octets the unused count is not subtracted, as the unsigned result would wrap. Bits from 32
    // up are ignored.
    const size_t bits = (value.size() - 1) * 8 - (value.size() > 1 ? value[0] : 0);
    for (size_t bit = 0; bit < bits && bit < 32; ++bit)
        if (value[1 + bit / 8] & (0x80 >> (bit % 8))) flags |= 1u << bit;
    return flags;
}

std::string to_string(ByteView value) {
    return std::string(value.begin(), value.end());
}

const char* describe(ReadError error) {
    switch (error) {
        case ReadError::None:
            return "no error";
        case ReadError::BadTag:
            return "identifier too long";
        case ReadError::BadLength:
            return "unsupported length form";
        case ReadError::Truncated:
            return "element runs past the end of the data";
    }
    return "unknown error";
}

}  // namespace pkcs15::der
