// READ BINARY and UPDATE BINARY on the current transparent EF, 15-bit offset in P1 P2.
// A read that runs past the end returns the bytes that exist; one that starts at or beyond
// the end answers 6B 00, which is how a reader that does not know a file's size finds its end.
#include "commands.h"

#include <algorithm>
#include <variant>

namespace simcard::commands {
namespace {

// The current EF for a binary command, or the status that refuses it.
std::variant<FileNode*, uint16_t> binary_target(Session& s, const CommandApdu& c) {
    if (c.p1 & 0x80) return sw::kFunctionNotSupported;  // short EF identifiers
    FileNode* file = current_file(s);
    if (file == nullptr) return sw::kNoCurrentEf;
    if (file->type != FileType::Ef) return sw::kIncompatibleFileStructure;
    return file;
}

}  // namespace

Response read_binary(Session& s, const CommandApdu& c) {
    auto target = binary_target(s, c);
    if (auto* status = std::get_if<uint16_t>(&target)) return *status;
    if (c.has_data() || !c.le) return sw::kWrongLength;
    const FileNode& file = *std::get<FileNode*>(target);
    const size_t offset = c.p1p2();
    if (offset >= file.data.size()) return sw::kWrongOffset;
    const size_t count = std::min(*c.le, file.data.size() - offset);
    const auto first = file.data.begin() + static_cast<long>(offset);
    return Response(Bytes(first, first + static_cast<long>(count)));
}

Response update_binary(Session& s, const CommandApdu& c) {
    auto target = binary_target(s, c);
    if (auto* status = std::get_if<uint16_t>(&target)) return *status;
    if (!c.has_data()) return sw::kWrongLength;
    if (!may_write(s, s.security.current_df)) return sw::kSecurityStatusNotSatisfied;
    FileNode& file = *std::get<FileNode*>(target);
    const size_t offset = c.p1p2();
    if (offset > file.data.size()) return sw::kWrongOffset;
    if (c.data.size() > file.data.size() - offset) return sw::kNotEnoughMemory;
    std::copy(c.data.begin(), c.data.end(), file.data.begin() + static_cast<long>(offset));
    s.changed = true;
    return sw::kOk;
}

}  // namespace simcard::commands
