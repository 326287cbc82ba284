// File control parameters (ISO 7816-4 template 62) as SELECT returns them and CREATE FILE
// takes them.
#pragma once

#include <optional>

#include "simcard/card_model.h"

namespace simcard {

// File descriptor bytes.
inline constexpr uint8_t kFdbTransparentEf = 0x01;
inline constexpr uint8_t kFdbKeyFile = 0x09;  // internal EF holding a private key
inline constexpr uint8_t kFdbDf = 0x38;

Bytes encode_fcp(const FileNode& file);

struct FileRequest {
    uint16_t fid = 0;
    FileType type = FileType::Ef;
    size_t size = 0;
    Bytes df_name;
    KeyObject key;  // reference, usage and PIN of a key file
};

// Reads a CREATE FILE template; nothing when it is malformed or incomplete.
std::optional<FileRequest> parse_fcp(ByteView data);

}  // namespace simcard
