// PUT KEY (80 DA 00 00): the private key for the current key file, as DER (PKCS#1
// RSAPrivateKey or PKCS#8). Needs write access to the key file's DF.
#include "commands.h"

namespace simcard::commands {
namespace {

constexpr unsigned kMinBits = 512;
constexpr unsigned kMaxBits = 4096;

}  // namespace

Response put_key(Session& s, const CommandApdu& c) {
    if (c.p1p2() != 0x0000) return sw::kIncorrectP1P2;
    FileNode* file = current_file(s);
    if (file == nullptr) return sw::kNoCurrentEf;
    if (file->type != FileType::Key) return sw::kIncompatibleFileStructure;
    if (!c.has_data()) return sw::kWrongLength;
    if (!may_write(s, s.security.current_df)) return sw::kSecurityStatusNotSatisfied;
    auto key = RsaKey::from_der(c.data);
    if (!key || key->bits() < kMinBits || key->bits() > kMaxBits || key->bits() % 8 != 0)
        return sw::kWrongData;
    if (file->key.declared_bytes != 0 && file->key.declared_bytes != key->bytes())
        return sw::kWrongData;
    file->key.key = std::move(*key);
    file->key.declared_bytes = file->key.key.bytes();
    s.changed = true;
    return sw::kOk;
}

}  // namespace simcard::commands
