// Helpers shared by the PKCS#15 encoders and decoders.
#pragma once

#include <optional>

#include "pkcs15/codec.h"

namespace pkcs15::detail {

// Path ::= SEQUENCE { path OCTET STRING, ... }
Bytes encode_path(ByteView path);
// The path OCTET STRING of a Path element; nothing when the element is not a Path.
std::optional<Bytes> decode_path(const der::Element& element);

// An INTEGER under another (implicit) tag.
Bytes implicit_integer(uint32_t tag, int64_t value);

Bytes to_bytes(ByteView view);

// "where: why" for an element of the object, at any depth, that runs past the element holding
// it; nothing when there is none.
std::optional<std::string> nesting_fault(const char* where, ByteView object);

// "where: why" for a failed read, with the reader's own reason when it has one.
std::string reason(const char* where, const der::Reader& reader);

// True for the padding that follows the last entry of a fixed-size card file.
inline bool is_padding(uint8_t first) {
    return first == 0x00 || first == 0xFF;
}

}  // namespace pkcs15::detail
