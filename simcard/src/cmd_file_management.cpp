// CREATE FILE (00 E0 00 00, FCP template), DELETE FILE (00 E4 00 00, identifier or the
// current file) and LIST FILES (80 16 00 00: the identifiers of the current DF's files, two
// bytes each, in creation order). Creating and deleting need write access to the DF.
#include "commands.h"
#include "fcp.h"

#include <algorithm>

namespace simcard::commands {
namespace {

// SELECT by identifier takes kMasterFile as the MF itself, so a child with that identifier could
// not be reached that way.
bool reserved_identifier(uint16_t fid) {
    return fid == kMasterFile || fid == 0x3FFF || fid == 0xFFFF;
}

FileNode make_file(const FileRequest& req) {
    FileNode node;
    node.fid = req.fid;
    node.type = req.type;
    node.df_name = req.df_name;
    // An EF gets its full size here, filled with zeros; UPDATE BINARY writes within that size and
    // does not extend it.
    if (req.type == FileType::Ef) node.data.assign(req.size, 0x00);
    if (req.type == FileType::Key) node.key = req.key;
    return node;
}

// A path counts as under itself: {5015, 4401} and {5015} are under {5015}, but {5015} is not under
// {5015, 4401}. The size test keeps std::equal within path.
bool under(const FilePath& path, const FilePath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Drops the session's references into a deleted subtree.
void forget(SecurityState& state, const FilePath& gone) {
    // Falls back to the parent of the deleted DF, so gone must not be empty. Deleting {5015} while
    // {5015, 4401} is current leaves the empty path, the MF.
    if (under(state.current_df, gone)) {
        state.current_df.assign(gone.begin(), gone.end() - 1);
        state.current_ef.reset();
    }
    // Otherwise a DF created later under the same path would start with its PINs already verified.
    std::erase_if(state.verified, [&](const auto& v) { return under(v.first, gone); });
    if (state.signature_key && under(*state.signature_key, gone)) state.signature_key.reset();
    if (state.decipher_key && under(*state.decipher_key, gone)) state.decipher_key.reset();
}

}  // namespace

Response create_file(Session& s, const CommandApdu& c) {
    if (c.p1p2() != 0x0000) return sw::kIncorrectP1P2;
    if (!c.has_data()) return sw::kWrongLength;
    auto req = parse_fcp(c.data);
    if (!req || reserved_identifier(req->fid)) return sw::kWrongData;
    if (req->size > kMaxFileSize) return sw::kNotEnoughMemory;
    // Called before may_write because it may reset a stale current DF path to the MF.
    FileNode& df = current_df(s);
    if (!may_write(s, s.security.current_df)) return sw::kSecurityStatusNotSatisfied;
    if (df.child(req->fid) != nullptr) return sw::kFileExists;
    // MANAGE SECURITY ENVIRONMENT finds keys by reference, so a reference may occur once per DF.
    if (req->type == FileType::Key && df.key_file(req->key.reference) != nullptr)
        return sw::kFileExists;
    // Counts the whole card from the MF down, and reserves the declared key length before PUT KEY
    // delivers the key.
    if (s.model.mf.content_size() + req->size + req->key.declared_bytes > kCardCapacity)
        return sw::kNotEnoughMemory;
    df.children.push_back(make_file(*req));
    s.changed = true;
    // The new file becomes current, so UPDATE BINARY or PUT KEY can follow without a SELECT.
    if (req->type == FileType::Df) {
        s.security.current_df.push_back(req->fid);
        s.security.current_ef.reset();
    } else {
        s.security.current_ef = req->fid;
    }
    return sw::kOk;
}

Response delete_file(Session& s, const CommandApdu& c) {
    if (c.p1p2() != 0x0000) return sw::kIncorrectP1P2;
    // Called for its side effect: a stale current DF is reset before its path is copied.
    current_df(s);
    FilePath victim = s.security.current_df;
    if (c.has_data()) {
        if (c.data.size() != 2) return sw::kLcInconsistent;
        // High byte first: 44 01 gives 0x4401. Without data the current file is the victim, or the
        // current DF if no file is selected.
        victim.push_back(static_cast<uint16_t>(c.data[0] << 8 | c.data[1]));
    } else if (current_file(s) != nullptr) {
        victim.push_back(*s.security.current_ef);
    }
    if (victim.empty()) return sw::kNoCurrentEf;  // the MF cannot be deleted
    const FilePath parent(victim.begin(), victim.end() - 1);
    FileNode* dir = s.model.find(parent);
    if (dir == nullptr || dir->child(victim.back()) == nullptr) return sw::kFileNotFound;
    // The parent's rights decide, so a PIN verified only inside the DF being deleted does not
    // permit this.
    if (!may_write(s, parent)) return sw::kSecurityStatusNotSatisfied;
    std::erase_if(dir->children, [&](const FileNode& f) { return f.fid == victim.back(); });
    // forget clears the current EF only when the current DF lies in the deleted subtree; this
    // covers a file deleted from the current DF.
    if (s.security.current_ef == victim.back() && s.security.current_df == parent)
        s.security.current_ef.reset();
    forget(s.security, victim);
    s.changed = true;
    return sw::kOk;
}

Response list_files(Session& s, const CommandApdu& c) {
    if (c.p1p2() != 0x0000) return sw::kIncorrectP1P2;
    if (c.has_data()) return sw::kWrongLength;
    Bytes ids;
    for (const auto& f : current_df(s).children) {
        ids.push_back(static_cast<uint8_t>(f.fid >> 8));
        ids.push_back(static_cast<uint8_t>(f.fid));
    }
    return Response(std::move(ids));
}

}  // namespace simcard::commands
