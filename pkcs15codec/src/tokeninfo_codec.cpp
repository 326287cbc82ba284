// TokenInfo ::= SEQUENCE { version INTEGER, serialNumber OCTET STRING,
//   manufacturerID UTF8String OPTIONAL, label [0] Label OPTIONAL, tokenflags BIT STRING, ... }
#include "codec_util.h"

namespace pkcs15 {
namespace {

// Context tag 0 in primitive form, the single octet 0x80, used when writing the label and when
// recognising it.
constexpr uint32_t kLabel = der::context(0, false);

}  // namespace

Bytes encode_tokeninfo(const TokenInfo& info) {
    std::vector<Bytes> parts;
    parts.push_back(der::integer(info.version));
    parts.push_back(der::octet_string(info.serial_number));
    // An empty manufacturer or label is left out altogether, so after decoding an absent field and
    // an empty one look the same.
    if (!info.manufacturer.empty()) parts.push_back(der::utf8_string(info.manufacturer));
    if (!info.label.empty()) {
        Bytes label = der::utf8_string(info.label);
        // Implicit tagging: the UTF8String tag 0x0C is overwritten with 0x80 while length and text
        // stay. This works because both tags take one octet.
        label[0] = static_cast<uint8_t>(kLabel);
        parts.push_back(std::move(label));
    }
    parts.push_back(der::bit_string(info.flags));
    return der::tlv(der::kSequence, der::concat(parts));
}

Decoded<TokenInfo> decode_tokeninfo(ByteView file) {
    // Only the first element is read, so bytes after the SEQUENCE, such as zero padding, have no
    // effect.
    der::Reader top(file);
    auto seq = top.next();
    if (!seq || seq->tag != der::kSequence)
        return Decoded<TokenInfo>::fail(detail::reason("TokenInfo is not a SEQUENCE", top));
    // Comes before any field is read, because the loop below passes over elements of other tags
    // without looking into them.
    if (auto fault = detail::nesting_fault("TokenInfo", seq->value))
        return Decoded<TokenInfo>::fail(*fault);
    der::Reader r(seq->value);
    auto version = r.next();
    auto serial = r.next();
    if (!version || version->tag != der::kInteger || !serial || serial->tag != der::kOctetString)
        return Decoded<TokenInfo>::fail(
            detail::reason("TokenInfo lacks its version and serial number", r));
    TokenInfo info;
    info.version = static_cast<int>(der::to_integer(version->value).value_or(0));
    info.serial_number = detail::to_bytes(serial->value);
    while (auto e = r.next()) {
        // A UTF8String after a non-empty manufacturer is ignored, whereas a repeated label or
        // flags element replaces the earlier one.
        if (e->tag == der::kUtf8String && info.manufacturer.empty())
            info.manufacturer = der::to_string(e->value);
        else if (e->tag == kLabel)
            info.label = der::to_string(e->value);
        else if (e->tag == der::kBitString)
            info.flags = der::bits_to_flags(e->value).value_or(0);
    }
    // next() yields nothing both at the end and on damage. Without this test a damaged tail would
    // return half-filled info as success.
    if (r.error() != der::ReadError::None)
        return Decoded<TokenInfo>::fail(detail::reason("TokenInfo", r));
    return {std::move(info), {}};
}

}  // namespace pkcs15
