/*
 * Turns a handle into a key of the current registry and runs a caller's callback on it. Both
 * read_key and write_key resolve the handle and test its rights first, so a refused call never
 * reaches snapshot or update. An open handle carries a path rather than a pointer to a key, so the
 * key is looked up again on each call and may have been deleted since the handle was opened.
 */
#include "registry/access.h"

#include <string>

#include "registry/store.h"

namespace platform::reg {

namespace {

// The handle's key, checked for the rights the call needs.
LONG resolve_with(HKEY hkey, REGSAM needed, OpenKey& open) {
    LONG rc = resolve(hkey, open);
    if (rc != ERROR_SUCCESS) return rc;
    // Every bit of needed must be held, not just one of them; needed 0 passes for any handle that
    // resolves.
    return (open.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

LONG append_subkey(const KeyPath& base, LPCSTR subkey, KeyPath& out) {
    out = base;
    if (subkey == nullptr) return ERROR_SUCCESS;
    std::string rest(subkey);
    if (!rest.empty() && rest.back() == '\\') rest.pop_back();  // "Key\" names "Key"
    if (rest.empty()) return ERROR_SUCCESS;
    size_t start = 0;
    while (true) {
        size_t sep = rest.find('\\', start);
        // For "A\B" the first pass has sep 1 and takes "A"; the second starts at 2, finds no
        // separator and takes "B". "A\\B" with two separators yields an empty name and is refused.
        std::string name = rest.substr(start, sep == std::string::npos ? sep : sep - start);
        if (!valid_key_name(name) || out.names.size() >= kMaxKeyDepth) {
            // out keeps the names added so far, so it is not usable after a failure.
            return ERROR_INVALID_PARAMETER;
        }
        out.names.push_back(std::move(name));
        if (sep == std::string::npos) return ERROR_SUCCESS;
        start = sep + 1;
    }
}

LONG read_key(HKEY hkey, REGSAM needed, const KeyReader& read) {
    OpenKey open;
    LONG rc = resolve_with(hkey, needed, open);
    if (rc != ERROR_SUCCESS) return rc;
    // Holding the shared pointer keeps the tree, and so the key passed to read, alive until the
    // callback returns.
    std::shared_ptr<const Tree> tree;
    FILETIME modified;
    rc = snapshot(tree, &modified);
    if (rc != ERROR_SUCCESS) return rc;
    const Key* key = tree->find(open.path);
    return key == nullptr ? ERROR_KEY_DELETED : read(*key, modified);
}

LONG write_key(HKEY hkey, REGSAM needed, const KeyWriter& write) {
    OpenKey open;
    LONG rc = resolve_with(hkey, needed, open);
    if (rc != ERROR_SUCCESS) return rc;
    return update([&](Tree& tree, bool& changed) -> LONG {
        Key* key = tree.find(open.path);
        return key == nullptr ? ERROR_KEY_DELETED : write(tree, *key, changed);
    });
}

}  // namespace platform::reg
