// The three stages of the check: object directories, unused files, keys without certificate.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardtool/check_fix.h"
#include "check_tables.h"

namespace cardtool {
namespace {

constexpr int kMaxObjects = 32;

const sc_pkcs15_df_t* firstDirectory(const sc_pkcs15_card_t* p15, int odfType) {
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        if (p15->df[i].type == odfType) return &p15->df[i];
    return nullptr;
}

// Reads the directory and decodes it entry by entry; 0, or the failing step's code in *code.
const char* examineDirectory(sc_pkcs15_card_t* p15, const sc_pkcs15_df_t& df, EntryDecoder decode,
                             int* code) {
    u8* buf = nullptr;
    size_t len = 0;
    *code = sc_pkcs15_read_file(p15, &df.path, &buf, &len);
    if (*code < 0) return "file couldn't be read";
    const u8* p = buf;
    size_t left = len;
    for (;;) {
        sc_pkcs15_object_t obj{};
        *code = decode(p15, &obj, &p, &left);
        if (*code != 0) break;
    }
    std::free(buf);
    if (*code == SC_ERROR_ASN1_END_OF_CONTENTS) return nullptr;
    return "file contains errors";
}

const sc_path_t* objectPath(const sc_pkcs15_object_t* obj) {
    if (!obj || !obj->data) return nullptr;
    switch (obj->type & SC_PKCS15_TYPE_CLASS_MASK) {
        case SC_PKCS15_TYPE_PRKEY:
        case SC_PKCS15_TYPE_PUBKEY:
            return &static_cast<const sc_pkcs15_prkey_info_t*>(obj->data)->path;
        case SC_PKCS15_TYPE_CERT:
            return &static_cast<const sc_pkcs15_cert_info_t*>(obj->data)->path;
        case SC_PKCS15_TYPE_DATA_OBJECT:
            return &static_cast<const sc_pkcs15_data_info_t*>(obj->data)->path;
    }
    return nullptr;
}

// A path as it names a file from the MF: one not starting with 3F00 is relative to the
// application folder.
sc_path_t resolved(const sc_path_t& path, const sc_path_t& app) {
    if (path.len >= 2 && path.value[0] == 0x3F && path.value[1] == 0x00) return path;
    sc_path_t full = app;
    if (full.len + path.len > SC_MAX_PATH_SIZE) return path;
    std::memcpy(full.value + full.len, path.value, path.len);
    full.len += path.len;
    full.type = SC_PATH_TYPE_PATH;
    return full;
}

}  // namespace

bool CheckFix::reportDirectoryError(const char* what, int code, bool hasCode) {
    const DirectoryKind& kind = kDirectoryKinds[state_.position];
    problem_ = std::string("\n* Error found in the ") + kind.name + ": " + what;
    if (hasCode) problem_ += " (err = " + std::to_string(code) + ")";
    problem_ += ".\nThis error can't be fixed by yourself, please contact your card administrator.";
    status_ += problem_;
    showString(2, problem_.c_str());
    state_.stage = kStageUnfixable;
    return true;
}

bool CheckFix::checkDirectories() {
    for (; state_.position < std::size(kDirectoryKinds); ++state_.position) {
        const DirectoryKind& kind = kDirectoryKinds[state_.position];
        const sc_pkcs15_df_t* df = firstDirectory(p15card_, kind.odfType);
        if (!df) {
            if (kind.required) return reportDirectoryError("file not found", 0, false);
            continue;
        }
        int code = 0;
        if (const char* what = examineDirectory(p15card_, *df, kind.decode, &code))
            return reportDirectoryError(what, code, true);
    }
    state_.stage = kStageUnusedFiles;
    state_.position = 0;
    return false;
}

bool CheckFix::fileIsUsed(const sc_path_t& path, sc_pkcs15_object_t** objs, int count) const {
    for (int i = 0; i < count; ++i) {
        const sc_path_t* p = objectPath(objs[i]);
        if (!p) continue;
        const sc_path_t full = resolved(*p, p15card_->file_app);
        if (sc_compare_path(&full, &path)) return true;
    }
    return false;
}

bool CheckFix::checkUnusedFiles() {
    for (; state_.position < std::size(kFileKinds); ++state_.position, state_.filePosition = 0) {
        const FileKind& kind = kFileKinds[state_.position];
        sc_pkcs15_object_t* objs[kMaxObjects] = {};
        const int count = sc_pkcs15_get_objects(p15card_, kind.objectClass, objs, kMaxObjects);
        if (count < 0) {
            // Objects that cannot be listed are unknown: no file is called unused on that basis.
            showError(8, "listing the objects", count);
            return false;
        }
        const uint32_t files = static_cast<uint32_t>(state_.listingLength) / 2;
        for (; state_.filePosition < files; ++state_.filePosition) {
            const u8* id = state_.listing + 2 * state_.filePosition;
            if (id[0] != kind.firstByte || id[1] >= kFirstUnreportedSecondByte) continue;
            sc_path_t path;
            sc_format_path(kApplicationFolder, &path);
            path.value[path.len++] = id[0];
            path.value[path.len++] = id[1];
            if (fileIsUsed(path, objs, count)) continue;
            state_.pendingKind = kPendingUnusedFile;
            state_.pendingPath = path;
            problem_ = std::string("* Error: there seems to be an unused ") + kind.name +
                       " file (" + sc_print_path(&path) + " ).\n";
            status_ += problem_;
            if (hasPin()) {
                stopAtProblem("Click \"Remove\" to remove it, or \"Ignore\" to continue");
                return true;
            }
            state_.pendingKind = kPendingNone;
            ++state_.remaining;
        }
    }
    state_.stage = kStageKeys;
    state_.position = 0;
    return false;
}

bool CheckFix::checkKeys() {
    sc_pkcs15_object_t* keys[kMaxObjects] = {};
    const int count = sc_pkcs15_get_objects(p15card_, SC_PKCS15_TYPE_PRKEY, keys, kMaxObjects);
    if (count < 0) {
        showError(8, "listing the private keys", count);
        return false;
    }
    for (; state_.position < static_cast<uint32_t>(count); ++state_.position) {
        sc_pkcs15_object_t* key = keys[state_.position];
        const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(key->data);
        sc_pkcs15_object_t* found = nullptr;
        const int cert = sc_pkcs15_find_cert_by_id(p15card_, &info->id, &found);
        if (cert == 0) continue;
        if (cert != SC_ERROR_OBJECT_NOT_FOUND) {
            // Certificates that cannot be looked up are unknown: the key is not called lone.
            showError(8, "finding the certificate", cert);
            continue;
        }
        state_.pendingPrivateKey = key;
        sc_pkcs15_object_t* pub = nullptr;
        std::string prompt;
        if (sc_pkcs15_find_pubkey_by_id(p15card_, &info->id, &pub) == 0) {
            state_.pendingKind = kPendingKeyPair;
            state_.pendingPublicKey = pub;
            problem_ = std::string("* Warning: there seems to be a key pair (\"") + key->label +
                       "\")\n  that doesn't have a corresponding certificate.\n";
            prompt =
                "If you have recently generated this key pair and are now awaiting the "
                "certificate,\nclick \"Ignore\" to continue the testing.\nYou should click "
                "\"Remove\" ONLY if you realy want to remove the key pair\n";
        } else {
            state_.pendingKind = kPendingUnusedPrivateKey;
            problem_ =
                std::string("* Error: there seems to be an unused private key\nlabelled \"") +
                key->label + "\".\n";
            prompt = "Click \"Remove\" to remove it, or \"Ignore\" to continue";
        }
        status_ += problem_;
        if (hasPin()) {
            stopAtProblem(prompt);
            return true;
        }
        state_.pendingKind = kPendingNone;
        state_.pendingPrivateKey = state_.pendingPublicKey = nullptr;
        ++state_.remaining;
    }
    state_.stage = kStageDone;
    state_.position = 0;
    return false;
}

}  // namespace cardtool
