// MANAGE SECURITY ENVIRONMENT SET (00 22 x1 B6/B8, 83 01 kr) chooses a key of the current DF
// for signing or deciphering; PERFORM SECURITY OPERATION runs the raw RSA private-key
// operation with it: 9E 9A on a block of the modulus length, 80 86 on the padding indicator
// 00 followed by such a block. The answer is the raw result, padding not removed.
#include "commands.h"

#include <variant>

#include "pkcs15/der.h"

namespace simcard::commands {
namespace {

constexpr uint8_t kSignatureTemplate = 0xB6;
constexpr uint8_t kConfidentialityTemplate = 0xB8;
constexpr uint16_t kComputeSignature = 0x9E9A;
constexpr uint16_t kDecipher = 0x8086;
constexpr uint8_t kPaddingIndicator = 0x00;

std::optional<uint8_t> key_reference(ByteView data) {
    pkcs15::der::Reader r(data);
    std::optional<uint8_t> reference;
    while (auto e = r.next())
        if ((e->tag == 0x83 || e->tag == 0x84) && e->value.size() == 1) reference = e->value[0];
    if (r.error() != pkcs15::der::ReadError::None) return std::nullopt;
    return reference;
}

bool pin_satisfied(const Session& s, const FilePath& key_df, uint8_t auth_pin) {
    if (auth_pin == 0) return true;
    const bool local = (auth_pin & 0x80) != 0;
    return s.security.is_verified(local ? key_df : FilePath{}, auth_pin & 0x7F);
}

// The key the environment chose for this operation, checked for use, PIN and block length;
// or the status that refuses it.
std::variant<const KeyObject*, uint16_t> usable_key(Session& s,
                                                    const std::optional<FilePath>& chosen,
                                                    uint8_t use, size_t block_length) {
    if (!chosen) return sw::kConditionsNotSatisfied;
    const FileNode* file = s.model.find(*chosen);
    if (file == nullptr || file->type != FileType::Key || file->key.key.empty())
        return sw::kReferencedDataNotFound;
    if ((file->key.usage & use) == 0) return sw::kConditionsNotSatisfied;
    const FilePath key_df(chosen->begin(), chosen->end() - 1);
    if (!pin_satisfied(s, key_df, file->key.auth_pin)) return sw::kSecurityStatusNotSatisfied;
    if (block_length != file->key.key.bytes()) return sw::kWrongLength;
    return &file->key;
}

Response run(Session& s, const std::optional<FilePath>& chosen, uint8_t use, ByteView block) {
    auto key = usable_key(s, chosen, use, block.size());
    if (auto* status = std::get_if<uint16_t>(&key)) return *status;
    auto result = std::get<const KeyObject*>(key)->key.private_operation(block);
    if (!result) return sw::kWrongData;  // not below the modulus
    return Response(std::move(*result));
}

}  // namespace

Response manage_security_environment(Session& s, const CommandApdu& c) {
    if ((c.p1 & 0x0F) != 0x01) return sw::kIncorrectP1P2;
    if (c.p2 != kSignatureTemplate && c.p2 != kConfidentialityTemplate) return sw::kIncorrectP1P2;
    if (!c.has_data()) return sw::kWrongLength;
    auto reference = key_reference(c.data);
    if (!reference) return sw::kWrongData;
    FileNode& df = current_df(s);
    FileNode* key_file = df.key_file(*reference);
    if (key_file == nullptr) return sw::kReferencedDataNotFound;
    FilePath path = s.security.current_df;
    path.push_back(key_file->fid);
    (c.p2 == kSignatureTemplate ? s.security.signature_key : s.security.decipher_key) = path;
    return sw::kOk;
}

Response perform_security_operation(Session& s, const CommandApdu& c) {
    switch (c.p1p2()) {
        case kComputeSignature:
            return run(s, s.security.signature_key, key_use::kSign, c.data);
        case kDecipher:
            if (!c.has_data()) return sw::kWrongLength;
            if (c.data[0] != kPaddingIndicator) return sw::kWrongData;
            return run(s, s.security.decipher_key, key_use::kDecipher, c.data.subspan(1));
        default:
            return sw::kIncorrectP1P2;
    }
}

}  // namespace simcard::commands
