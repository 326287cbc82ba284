// SELECT FILE: by path from the MF (P1 08), by path from the current DF (09), by identifier
// (00), the parent DF (03) or by DF name (04); P2 0C answers nothing, 00 and 04 the FCP.
#include "commands.h"
#include "fcp.h"

#include <algorithm>
#include <variant>

namespace simcard::commands {
namespace {

struct Target {
    FilePath df;                   // the DF that becomes current
    std::optional<uint16_t> file;  // the EF or key file in it, if one was selected
};

// Walks the identifiers from a DF; every step but the last must be a DF.
std::optional<Target> walk(const CardModel& model, FilePath from, const FilePath& steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const FileNode* node = model.find(from);
        const FileNode* next = node ? node->child(steps[i]) : nullptr;
        if (next == nullptr) return std::nullopt;
        if (next->type != FileType::Df) {
            if (i + 1 != steps.size()) return std::nullopt;
            return Target{from, steps[i]};
        }
        from.push_back(steps[i]);
    }
    return Target{from, std::nullopt};
}

bool find_by_name(const FileNode& node, ByteView name, FilePath& path) {
    if (node.type != FileType::Df) return false;
    if (!node.df_name.empty() &&
        std::equal(node.df_name.begin(), node.df_name.end(), name.begin(), name.end()))
        return true;
    for (const auto& c : node.children) {
        path.push_back(c.fid);
        if (find_by_name(c, name, path)) return true;
        path.pop_back();
    }
    return false;
}

std::optional<FilePath> steps_of(ByteView data) {
    if (data.empty() || data.size() % 2 != 0) return std::nullopt;
    return path_from_bytes(data);
}

// The file the command names, or the status that refuses it.
std::variant<Target, uint16_t> resolve(Session& s, const CommandApdu& c) {
    const FilePath& here = s.security.current_df;
    switch (c.p1) {
        case 0x00: {  // identifier: a child of the current DF, or the MF
            if (!c.has_data()) return Target{};
            if (c.data.size() != 2) return sw::kLcInconsistent;
            const uint16_t id = static_cast<uint16_t>(c.data[0] << 8 | c.data[1]);
            if (id == kMasterFile) return Target{};
            auto t = walk(s.model, here, {id});
            return t ? std::variant<Target, uint16_t>(*t) : sw::kFileNotFound;
        }
        case 0x03:  // the parent DF
            if (here.empty()) return sw::kFileNotFound;
            return Target{FilePath(here.begin(), here.end() - 1), std::nullopt};
        case 0x04: {
            FilePath path;
            if (!c.has_data() || !find_by_name(s.model.mf, c.data, path)) return sw::kFileNotFound;
            return Target{path, std::nullopt};
        }
        case 0x08:
        case 0x09: {
            auto steps = steps_of(c.data);
            if (!steps) return sw::kLcInconsistent;
            // From the MF a leading 3F00 is dropped by path_from_bytes; from the current DF
            // a path that starts at 3F00 still means the MF.
            const bool from_mf = c.p1 == 0x08 || (c.data[0] == 0x3F && c.data[1] == 0x00);
            auto t = walk(s.model, from_mf ? FilePath{} : here, *steps);
            return t ? std::variant<Target, uint16_t>(*t) : sw::kFileNotFound;
        }
        default:
            return sw::kIncorrectP1P2;
    }
}

}  // namespace

Response select_file(Session& s, const CommandApdu& c) {
    const uint8_t answer = c.p2 & 0xFC;
    if ((c.p2 & 0x03) != 0 || (answer != 0x00 && answer != 0x04 && answer != 0x0C))
        return sw::kIncorrectP1P2;
    current_df(s);  // drops a current DF that no longer exists
    auto target = resolve(s, c);
    if (auto* status = std::get_if<uint16_t>(&target)) return *status;
    const Target& t = std::get<Target>(target);
    s.security.current_df = t.df;
    s.security.current_ef = t.file;
    if (answer == 0x0C) return sw::kOk;
    FilePath full = t.df;
    if (t.file) full.push_back(*t.file);
    return Response(encode_fcp(*s.model.find(full)));
}

}  // namespace simcard::commands
