/*
 * Builds and takes apart the Path structure, writes integers under a replacement tag, and turns
 * reader and nesting errors into the texts that the EF.DIR, ODF and entry decoders return.
 */
#include "codec_util.h"

namespace pkcs15::detail {

Bytes encode_path(ByteView path) {
    return der::sequence({der::octet_string(path)});
}

std::optional<Bytes> decode_path(const der::Element& element) {
    if (element.tag != der::kSequence) return std::nullopt;
    der::Reader r(element.value);
    auto first = r.next();
    if (!first || first->tag != der::kOctetString) return std::nullopt;
    // Elements after the OCTET STRING are ignored, so a longer Path still yields its path.
    return to_bytes(first->value);
}

Bytes implicit_integer(uint32_t tag, int64_t value) {
    Bytes out = der::integer(value);
    // An INTEGER identifier is one octet, so overwriting it is enough: 02 01 05 becomes 80 01 05.
    // The tag must fit in one octet too.
    out[0] = static_cast<uint8_t>(tag);
    return out;
}

Bytes to_bytes(ByteView view) {
    return Bytes(view.begin(), view.end());
}

std::optional<std::string> nesting_fault(const char* where, ByteView object) {
    const der::ReadError e = der::check_nested(object);
    if (e == der::ReadError::None) return std::nullopt;
    return std::string(where) + ": " + der::describe(e) + " inside it";
}

std::string reason(const char* where, const der::Reader& reader) {
    std::string text = where;
    if (reader.error() != der::ReadError::None) {
        text += ": ";
        text += der::describe(reader.error());
        text += " at offset " + std::to_string(reader.offset());
    }
    return text;
}

}  // namespace pkcs15::detail
