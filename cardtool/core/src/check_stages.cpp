// The three stages of the check: object directories, unused files, keys without certificate.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardtool/check_fix.h"
#include "card_objects.h"
#include "card_structure.h"
#include "check_objects.h"
#include "check_tables.h"

namespace cardtool {
namespace {

const sc_pkcs15_df_t* firstDirectory(const sc_pkcs15_card_t* p15, pkcs15::OdfKind kind) {
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        if (p15->df[i].type == static_cast<int>(kind)) return &p15->df[i];
    return nullptr;
}

// Gives the info the decoder made for one entry back when the entry has been looked at: a
// check decodes every entry afresh and keeps none.
struct DecodedEntry {
    sc_pkcs15_card_t* p15;
    sc_pkcs15_object_t obj{};
    explicit DecodedEntry(sc_pkcs15_card_t* p) : p15(p) {}
    DecodedEntry(const DecodedEntry&) = delete;
    DecodedEntry& operator=(const DecodedEntry&) = delete;
    ~DecodedEntry() {
        if (obj.data) sc_pkcs15_free_decoded_entry(p15, &obj);
    }
};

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
        DecodedEntry entry(p15);
        *code = decode(p15, &entry.obj, &p, &left);
        if (*code != 0) break;
    }
    std::free(buf);
    if (*code == SC_ERROR_ASN1_END_OF_CONTENTS) return nullptr;
    return "file contains errors";
}

}  // namespace

bool CheckFix::stopUnfixable(const std::string& problem) {
    noteProblem(problem);
    showString(CheckShow::Replace, problem_.c_str());
    state_.stage = CheckStage::Unfixable;
    return true;
}

bool CheckFix::reportDirectoryError(const char* what, int code, bool hasCode) {
    const DirectoryKind& kind = kDirectoryKinds[state_.position];
    std::string problem = std::string("\n* Error found in the ") + kind.name + ": " + what;
    if (hasCode) problem += " (err = " + std::to_string(code) + ")";
    return stopUnfixable(problem + ".\n" + kAdministratorOnly);
}

bool CheckFix::checkDirectories() {
    // Two directories in one file: every entry of either may be read as the other's, so no
    // file can be called unused and nothing may be removed.
    const std::string shared = sharedDirectoryFile(p15card_);
    if (!shared.empty() && state_.position == 0)
        return stopUnfixable("\n* Error found in the ODF: it lists the file " + shared +
                             " for two directories.\n" + kAdministratorOnly);
    for (; state_.position < std::size(kDirectoryKinds); ++state_.position) {
        const DirectoryKind& kind = kDirectoryKinds[state_.position];
        const sc_pkcs15_df_t* df = firstDirectory(p15card_, kind.odfKind);
        if (!df) {
            if (kind.required) return reportDirectoryError("file not found", 0, false);
            continue;
        }
        int code = 0;
        if (const char* what = examineDirectory(p15card_, *df, kind.decode, &code))
            return reportDirectoryError(what, code, true);
    }
    state_.stage = CheckStage::UnusedFiles;
    state_.position = 0;
    return false;
}

bool CheckFix::fileIsUsed(const sc_path_t& path,
                          const std::vector<sc_pkcs15_object_t*>& objs) const {
    // Every entry counts, whatever its class: an entry that names another kind's file is
    // wrong, and the file it names is still the one it means.
    // The object directories are in use whatever their identifiers.
    if (namesStructureFile(p15card_, path)) return true;
    for (const sc_pkcs15_object_t* obj : objs) {
        const sc_path_t* p = objectPath(obj);
        if (!p) continue;
        const sc_path_t full = resolvedPath(*p, p15card_->file_app);
        if (sc_compare_path(&full, &path)) return true;
    }
    return false;
}

// Entries that name no file of their own (the MF, a DF, the ODF ...) are reported once per
// check for the administrator; true when the kind has any, so that none of its files is
// called unused: one of them may be the data such an entry meant.
bool CheckFix::checkEntries(const std::vector<sc_pkcs15_object_t*>& objs) {
    const FileKind& kind = kFileKinds[state_.position];
    bool any = false;
    for (const sc_pkcs15_object_t* obj : objs) {
        // An entry whose file is missing, that shares its file with another entry, or whose
        // certificate cannot be read may have meant one of the files that look unused; it is
        // reported with the minidriver's view at the end.
        if (entryFileMissing(p15card_, obj) || entrySharesFile(p15card_, obj) ||
            !certificateReadable(p15card_, obj))
            any = true;
        if (!entryNamesNoDataFile(p15card_, obj)) continue;
        any = true;
        if (state_.position < entriesExamined_) continue;
        const sc_path_t full = resolvedPath(*objectPath(obj), p15card_->file_app);
        countProblem(forAdministrator(std::string("* Error: the entry of the ") + kind.objectName +
                                      " \"" + obj->label + "\" names a file that cannot hold it (" +
                                      sc_print_path(&full) + " ).\n"));
    }
    entriesExamined_ = state_.position + 1;
    return any;
}

uint32_t CheckFix::nextUnusedFile(const FileKind& kind, const std::vector<sc_pkcs15_object_t*>& all,
                                  uint32_t from) const {
    const uint32_t files = static_cast<uint32_t>(state_.listing.size());
    for (uint32_t i = from; i < files; ++i) {
        const FileId id = state_.listing[i];
        if (!kind.holds(id)) continue;
        if (!fileIsUsed(applicationFilePath(id), all)) return i;
    }
    return files;
}

// A directory of the kind's class that lists nothing while files of the kind lie on the card:
// the fault is the directory (or the ODF), not the files, which may be all in use. Reported
// once; none of the files is offered for removal.
bool CheckFix::reportEmptyDirectory(const FileKind& kind,
                                    const std::vector<sc_pkcs15_object_t*>& all) {
    const uint32_t first = nextUnusedFile(kind, all, 0);
    if (first >= state_.listing.size()) return false;
    const sc_path_t path = applicationFilePath(state_.listing[first]);
    countProblem(forAdministrator(std::string("* Error: no directory lists a ") + kind.objectName +
                                  ", yet the card holds " + kind.name + " files (" +
                                  sc_print_path(&path) + " ...).\n"));
    return true;
}

bool CheckFix::checkUnusedFiles() {
    // Every entry of every class: a file any of them names is in use.
    const CardObjects entries = fileEntries(p15card_);
    if (entries.code < 0) {
        // Objects that cannot be listed are unknown: no file is called unused on that basis,
        // and the check cannot end as if it had found nothing.
        showError(CheckShow::Log, "listing the objects", entries.code);
        ++state_.remaining;
        return false;
    }
    const std::vector<sc_pkcs15_object_t*>& all = entries.objects;
    for (; state_.position < std::size(kFileKinds); ++state_.position, state_.filePosition = 0) {
        const FileKind& kind = kFileKinds[state_.position];
        CardObjects listed;
        if (kind.objectClass) listed = cardObjects(p15card_, kind.objectClass);
        const std::vector<sc_pkcs15_object_t*>& objs = listed.objects;
        if (checkEntries(objs)) continue;
        // Key, public key and certificate files are what a lost directory entry would leave
        // behind; data files and directories have no directory of their own to lose.
        if (kind.lostDirectoryLeavesFiles && objs.empty() && state_.filePosition == 0 &&
            reportEmptyDirectory(kind, all))
            continue;
        const uint32_t files = static_cast<uint32_t>(state_.listing.size());
        for (; (state_.filePosition = nextUnusedFile(kind, all, state_.filePosition)) < files;
             ++state_.filePosition) {
            state_.pendingKind = PendingKind::UnusedFile;
            state_.pendingPath = applicationFilePath(state_.listing[state_.filePosition]);
            noteProblem(std::string("* Error: there seems to be an unused ") + kind.name +
                        " file (" + sc_print_path(&state_.pendingPath) + " ).\n");
            if (removalOffered()) {
                stopAtProblem(kRemoveOrIgnore);
                return true;
            }
            state_.pendingKind = PendingKind::None;
            ++state_.remaining;
        }
    }
    state_.stage = CheckStage::Keys;
    state_.position = 0;
    return false;
}

bool CheckFix::checkKeys() {
    const CardObjects listed = cardObjects(p15card_, SC_PKCS15_TYPE_PRKEY);
    const std::vector<sc_pkcs15_object_t*>& keys = listed.objects;
    if (listed.code < 0) {
        showError(CheckShow::Log, "listing the private keys", listed.code);
        ++state_.remaining;
        return false;
    }
    // A card that lists no certificate at all while it holds keys: the certificate directory
    // is the fault, and no key is offered for removal as if it had none.
    const bool noCertificates = cardObjects(p15card_, SC_PKCS15_TYPE_CERT).objects.empty();
    if (noCertificates && !keys.empty() && state_.position == 0)
        countProblem(forAdministrator(
            "* Error: no directory lists a certificate, yet the card holds private keys.\n"));
    for (; state_.position < keys.size(); ++state_.position)
        if (stopAtLoneKey(keys[state_.position], noCertificates)) return true;
    checkCertificates();
    checkMinidriverView();
    state_.stage = CheckStage::Done;
    state_.position = 0;
    return false;
}

bool CheckFix::stopAtLoneKey(sc_pkcs15_object_t* key, bool noCertificates) {
    const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(key->data);
    sc_pkcs15_object_t* found = nullptr;
    const int cert = sc_pkcs15_find_cert_by_id(p15card_, &info->id, &found);
    if (cert == 0) return false;
    if (cert != SC_ERROR_OBJECT_NOT_FOUND) {
        // Certificates that cannot be looked up are unknown: the key is not called lone, and
        // the check does not end as if all were well.
        showError(CheckShow::Log, "finding the certificate", cert);
        ++state_.remaining;
        return false;
    }
    sc_pkcs15_object_t* pub = nullptr;
    const bool pair = sc_pkcs15_find_pubkey_by_id(p15card_, &info->id, &pub) == 0;
    const LoneKey& lone = *loneKey(pair ? PendingKind::KeyPair : PendingKind::UnusedPrivateKey);
    state_.pendingKind = lone.kind;
    state_.pendingPrivateKey = key;
    if (pair) state_.pendingPublicKey = pub;
    noteProblem(lone.beforeLabel + std::string(key->label) + lone.afterLabel);
    // Removing a key whose entry names no key file of its own would delete what that entry
    // names; the unused files stage has reported it for the administrator.
    const bool removable = !noCertificates && !entryNamesNoDataFile(p15card_, key) &&
                           !(pub && entryNamesNoDataFile(p15card_, pub));
    if (removalOffered() && removable) {
        stopAtProblem(lone.prompt);
        return true;
    }
    clearPending();
    ++state_.remaining;
    return false;
}

}  // namespace cardtool
