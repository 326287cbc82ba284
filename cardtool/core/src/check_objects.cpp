// The card's objects as the check reads them.
#include "check_objects.h"

#include <cstring>

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "card_objects.h"
#include "cardtool/cert_summary.h"
#include "check_tables.h"

namespace cardtool {
namespace {

// The files every PKCS#15 card names the same way (ISO 7816-4 and -15).
constexpr FileId kMasterFile{0x3F, 0x00};
constexpr const char* kDirFilePath = "3F002F00";  // EF.DIR
constexpr FileId kOdfFile{0x50, 0x31};            // in the application folder
constexpr FileId kTokenInfoFile{0x50, 0x32};

sc_path_t pathOf(const char* hex) {
    sc_path_t p;
    sc_format_path(hex, &p);
    return p;
}

// Appends one two-byte identifier: 3F005015 with 5031 becomes 3F0050155031, the length growing
// from 4 to 6. Without room for two more bytes dir comes back unchanged.
sc_path_t childOf(const sc_path_t& dir, FileId id) {
    sc_path_t p = dir;
    if (p.len + 2 > SC_MAX_PATH_SIZE) return dir;
    p.value[p.len++] = id.high;
    p.value[p.len++] = id.low;
    p.type = SC_PATH_TYPE_PATH;
    return p;
}

}  // namespace

sc_path_t applicationFilePath(FileId id) {
    return childOf(pathOf(kApplicationFolder), id);
}

// The mask drops the subtype, so an X.509 certificate lands in the certificate case. The pointer
// leads into the object's own info and lasts no longer than that.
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

// With app 3F005015, the path 4301 resolves to 3F0050154301, while 3F0050154301 is returned as it
// is. An empty path resolves to app itself, and one too long to join comes back still relative.
sc_path_t resolvedPath(const sc_path_t& path, const sc_path_t& app) {
    if (path.len >= 2 && path.value[0] == kMasterFile.high && path.value[1] == kMasterFile.low)
        return path;
    sc_path_t full = app;
    if (full.len + path.len > SC_MAX_PATH_SIZE) return path;
    std::memcpy(full.value + full.len, path.value, path.len);
    full.len += path.len;
    full.type = SC_PATH_TYPE_PATH;
    return full;
}

bool namesStructureFile(const sc_pkcs15_card_t* p15, const sc_path_t& full) {
    const sc_path_t fixed[] = {pathOf(kDirFilePath), childOf(p15->file_app, kOdfFile),
                               childOf(p15->file_app, kTokenInfoFile)};
    for (const sc_path_t& p : fixed)
        if (sc_compare_path(&p, &full)) return true;
    // Directory paths may be relative too, so they are resolved before comparing; the loop is
    // bounded by both the count and the array size.
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i) {
        const sc_path_t df = resolvedPath(p15->df[i].path, p15->file_app);
        if (sc_compare_path(&df, &full)) return true;
    }
    return false;
}

bool entryNamesNoDataFile(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    const sc_path_t* path = objectPath(obj);
    if (!path) return false;
    const sc_path_t full = resolvedPath(*path, p15->file_app);
    const sc_path_t mf = childOf(sc_path_t{}, kMasterFile);
    // The comparisons settle what they can before a select is sent to the card. An entry with an
    // empty path resolves to the application folder and is caught here.
    if (full.len <= 2 || sc_compare_path(&full, &mf) || sc_compare_path(&full, &p15->file_app) ||
        namesStructureFile(p15, full))
        return true;
    sc_file_t* file = nullptr;
    if (sc_select_file(p15->card, &full, &file) < 0 || !file) return false;
    const bool df = file->type == SC_FILE_TYPE_DF;
    sc_file_free(file);
    return df;
}

bool entryFileMissing(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    const sc_path_t* path = objectPath(obj);
    // An empty path would resolve to the application folder and test that instead of a file.
    if (!path || path->len == 0) return false;
    const sc_path_t full = resolvedPath(*path, p15->file_app);
    // Other select errors, such as a removed card, do not count as a missing file.
    return sc_select_file(p15->card, &full, nullptr) == SC_ERROR_FILE_NOT_FOUND;
}

bool entrySharesFile(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    const sc_path_t* own = objectPath(obj);
    if (!own || own->len == 0) return false;
    const sc_path_t a = resolvedPath(*own, p15->file_app);
    for (const sc_pkcs15_object_t* other : fileEntries(p15).objects) {
        // The object is recognised by its pointer, so obj must be the card's own object and not a
        // copy, or it would match itself.
        const sc_path_t* path = other == obj ? nullptr : objectPath(other);
        if (!path || path->len == 0) continue;
        const sc_path_t b = resolvedPath(*path, p15->file_app);
        if (sc_compare_path(&a, &b)) return true;
    }
    return false;
}

// Reads the file, then has certSummary decode it, so the code may come from the card library or
// from the keyfiles set.
int certificateReadCode(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    sc_pkcs15_cert_t* cert = nullptr;
    int r = sc_pkcs15_read_certificate(p15, static_cast<const sc_pkcs15_cert_info_t*>(obj->data),
                                       &cert);
    if (r < 0) return r;
    if (!cert) return SC_ERROR_INTERNAL;
    CertSummary summary{};
    r = certSummary(cert->data, cert->data_len, &summary);
    sc_pkcs15_free_certificate(cert);
    return r;
}

// The class is tested first because certificateReadCode casts the data to a certificate's info.
bool certificateReadable(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    return (obj->type & SC_PKCS15_TYPE_CLASS_MASK) != SC_PKCS15_TYPE_CERT ||
           certificateReadCode(p15, obj) == 0;
}

}  // namespace cardtool
