// DER building blocks for the PKCS#15 structures: a writer that produces definite-length
// encodings and a bounded reader that never looks outside the range it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pkcs15 {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

namespace der {

// Identifier octets, packed big-endian into an integer (0x30, 0xA1, 0x5F20 ...).
inline constexpr uint32_t kBoolean = 0x01;
inline constexpr uint32_t kInteger = 0x02;
inline constexpr uint32_t kBitString = 0x03;
inline constexpr uint32_t kOctetString = 0x04;
inline constexpr uint32_t kEnumerated = 0x0A;
inline constexpr uint32_t kUtf8String = 0x0C;
inline constexpr uint32_t kPrintableString = 0x13;
inline constexpr uint32_t kSequence = 0x30;

// Context-specific tag [n] (n below 31), constructed or primitive.
constexpr uint32_t context(unsigned n, bool constructed) {
    return (constructed ? 0xA0u : 0x80u) | n;
}

// --- writing ---------------------------------------------------------------------------

// One element with the given identifier octets and value.
Bytes tlv(uint32_t tag, ByteView value);
// The parts one after another.
Bytes concat(std::initializer_list<Bytes> parts);
Bytes concat(const std::vector<Bytes>& parts);
// A constructed element holding the parts in order.
Bytes constructed(uint32_t tag, std::initializer_list<Bytes> parts);
Bytes sequence(std::initializer_list<Bytes> parts);
Bytes integer(int64_t value);
Bytes enumerated(int64_t value);
Bytes boolean(bool value);
Bytes octet_string(ByteView value);
Bytes utf8_string(std::string_view text);
// A named-bit BIT STRING: bit n of flags is bit n of the string; trailing zero bits are
// dropped as DER requires.
Bytes bit_string(uint32_t flags);

// --- reading ---------------------------------------------------------------------------

struct Element {
    uint32_t tag = 0;  // identifier octets, packed as above
    ByteView value;    // content octets
    ByteView whole;    // identifier, length and content
    bool constructed() const;
};

enum class ReadError { None, BadTag, BadLength, Truncated };

// Walks the elements of one level. next() returns nothing at the end of the range or when
// the input is damaged; error() tells the two apart.
class Reader {
  public:
    explicit Reader(ByteView data) : data_(data) {}
    bool at_end() const { return pos_ >= data_.size(); }
    std::optional<Element> next();
    // The next byte without consuming it (at_end() must be false).
    uint8_t peek() const { return data_[pos_]; }
    ReadError error() const { return error_; }
    size_t offset() const { return pos_; }

  private:
    ByteView data_;
    size_t pos_ = 0;
    ReadError error_ = ReadError::None;
};

// The first fault in the range, looking inside every constructed element too: an element
// whose header or value runs past the element that holds it. Decoders check an object this way
// before taking its fields, so that a damaged inner element refuses the object instead of
// reading as absent.
ReadError check_nested(ByteView data);
// Parses exactly one element filling the whole range.
std::optional<Element> parse_single(ByteView data);
// Two's complement INTEGER content of 1 to 8 octets.
std::optional<int64_t> to_integer(ByteView value);
// Named-bit BIT STRING content (unused-bits octet first) to flags, bit n as 1 << n.
std::optional<uint32_t> bits_to_flags(ByteView value);
std::string to_string(ByteView value);
const char* describe(ReadError error);

}  // namespace der
}  // namespace pkcs15
