// Template 62: 80 size, 82 descriptor, 83 identifier, 84 DF name, 8A life cycle, and for key
// files the proprietary template A5 { 83 key reference, 84 usage, 85 PIN }.
#include "fcp.h"

#include "pkcs15/der.h"

namespace simcard {
namespace {

using pkcs15::der::Reader;
using pkcs15::der::tlv;

constexpr uint8_t kLifeCycleOperational = 0x05;

// Big-endian, for values up to 65535: 300 becomes 01 2C.
Bytes two_bytes(size_t v) {
    return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

// Takes one or two big-endian bytes, so 2C reads as 44 and 01 2C as 300. An empty or longer value
// gives nothing, and parse_fcp then refuses the whole template.
std::optional<size_t> unsigned_value(ByteView v) {
    if (v.empty() || v.size() > 2) return std::nullopt;
    size_t out = 0;
    for (uint8_t b : v)
        out = out << 8 | b;
    return out;
}

// The length is tested before the tag, so even an unknown element must hold exactly one byte. Only
// the reference is mandatory; without 84 or 85 the usage or PIN keeps the value it had. On false
// the key may be partly filled, so the caller must drop it.
bool read_key_template(ByteView value, KeyObject& key) {
    Reader r(value);
    bool has_reference = false;
    while (auto e = r.next()) {
        if (e->value.size() != 1) return false;
        if (e->tag == 0x83) key.reference = e->value[0], has_reference = true;
        if (e->tag == 0x84) key.usage = e->value[0];
        if (e->tag == 0x85) key.auth_pin = e->value[0];
    }
    // The loop also ends on malformed data, so the error tells a broken template from a finished
    // one.
    return r.error() == pkcs15::der::ReadError::None && has_reference;
}

}  // namespace

// A DF gets no size element. For a key file the size is declared_bytes, since its content is a key
// object and not data.
Bytes encode_fcp(const FileNode& file) {
    std::vector<Bytes> parts;
    if (file.type == FileType::Ef) parts.push_back(tlv(0x80, two_bytes(file.data.size())));
    if (file.type == FileType::Key) parts.push_back(tlv(0x80, two_bytes(file.key.declared_bytes)));
    const uint8_t fdb = file.type == FileType::Df    ? kFdbDf
                        : file.type == FileType::Key ? kFdbKeyFile
                                                     : kFdbTransparentEf;
    parts.push_back(tlv(0x82, Bytes{fdb}));
    parts.push_back(tlv(0x83, two_bytes(file.fid)));
    if (!file.df_name.empty()) parts.push_back(tlv(0x84, file.df_name));
    if (file.type == FileType::Key)
        parts.push_back(tlv(0xA5, pkcs15::der::concat({tlv(0x83, Bytes{file.key.reference}),
                                                       tlv(0x84, Bytes{file.key.usage}),
                                                       tlv(0x85, Bytes{file.key.auth_pin})})));
    parts.push_back(tlv(0x8A, Bytes{kLifeCycleOperational}));
    return tlv(0x62, pkcs15::der::concat(parts));
}

// Elements may come in any order, so they are collected first and judged together at the end.
// Unknown tags are skipped, among them the 8A that encode_fcp writes, and a repeated 80, 82 or 83
// replaces the earlier one.
std::optional<FileRequest> parse_fcp(ByteView data) {
    auto outer = pkcs15::der::parse_single(data);
    if (!outer || outer->tag != 0x62) return std::nullopt;
    FileRequest req;
    std::optional<uint8_t> fdb;
    std::optional<size_t> size;
    bool has_fid = false, has_key = false;
    Reader r(outer->value);
    while (auto e = r.next()) {
        switch (e->tag) {
            case 0x80:
                size = unsigned_value(e->value);
                if (!size) return std::nullopt;
                break;
            case 0x82:
                if (e->value.empty()) return std::nullopt;
                // Only the first descriptor byte counts; further ones are accepted and ignored.
                fdb = e->value[0];
                break;
            case 0x83:
                if (e->value.size() != 2) return std::nullopt;
                req.fid = static_cast<uint16_t>(e->value[0] << 8 | e->value[1]);
                has_fid = true;
                break;
            case 0x84:
                req.df_name.assign(e->value.begin(), e->value.end());
                break;
            case 0xA5:
                has_key = read_key_template(e->value, req.key);
                if (!has_key) return std::nullopt;
                break;
            default:
                break;
        }
    }
    if (r.error() != pkcs15::der::ReadError::None || !has_fid || !fdb) return std::nullopt;
    // The descriptor decides what else is required: an EF needs a size, a key file needs A5 but
    // may omit the size, which then counts as 0, and a DF needs neither.
    if (*fdb == kFdbDf) {
        req.type = FileType::Df;
    } else if (*fdb == kFdbTransparentEf && size) {
        req.type = FileType::Ef;
        req.size = *size;
    } else if (*fdb == kFdbKeyFile && has_key) {
        req.type = FileType::Key;
        req.key.declared_bytes = size.value_or(0);
    } else {
        return std::nullopt;
    }
    if (req.df_name.size() > 16) return std::nullopt;
    return req;
}

}  // namespace simcard
