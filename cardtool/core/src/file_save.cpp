#include "file_save.h"

#include <filesystem>

#include "file_replace/file_replace.h"

namespace cardtool {
namespace {

namespace fs = std::filesystem;

// The file the save replaces: the target itself, or the regular file a link names. Nothing
// when the target exists but is not a regular file: those are never written to nor removed.
bool replacedFile(const std::string& path, fs::path& out, std::string* reason) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        out = path;  // a new file (a dangling link is replaced by it)
        return true;
    }
    if (ec) {
        *reason = ec.message();
        return false;
    }
    if (st.type() != fs::file_type::regular) {
        *reason = "not a regular file";
        return false;
    }
    out = fs::canonical(path, ec);
    if (ec) *reason = ec.message();
    return !ec;
}

}  // namespace

bool saveWholeFile(const std::string& path, const unsigned char* data, size_t length,
                   std::string* reason) {
    fs::path target;
    if (!replacedFile(path, target, reason)) return false;
    if (file_replace::replaceFileContent(target, data, length)) return true;
    *reason = file_replace::lastFailure();
    return false;
}

}  // namespace cardtool
