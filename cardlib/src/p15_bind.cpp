// Binding: EF.DIR, ODF, TokenInfo and every object directory, each file read once.
#include <cstdio>
#include <cstring>
#include <new>

#include "internal.h"
#include "p15_state.h"
#include "pkcs15/codec.h"
#include "pkcs15/der.h"

namespace cardlib {
namespace {

constexpr uint8_t kDefaultApp[] = {0x3F, 0x00, 0x50, 0x15};

// The size is handed out before the content is read, so the caller has it even when the read then
// fails.
int read_file(sc_card_t* card, const sc_path_t& path, Bytes& out,
              std::optional<size_t>* file_size = nullptr) {
    std::optional<size_t> size;
    int r = select_path(card, path, &size);
    if (r < 0) return r;
    if (file_size) *file_size = size;
    return read_whole(card, size, out);
}

sc_path_t child(const sc_path_t& dir, uint8_t hi, uint8_t lo) {
    sc_path_t p = dir;
    // A path with no room for two more bytes comes back unchanged, without an error.
    if (p.len + 2 <= SC_MAX_PATH_SIZE) {
        p.value[p.len++] = hi;
        p.value[p.len++] = lo;
    }
    return p;
}

// The PKCS#15 application's DF from EF.DIR; the usual 3F005015 when EF.DIR has none.
int find_application(sc_card_t* card, sc_path_t& app) {
    // The default is set first, so each early success below leaves it in place: no EF.DIR, one
    // that does not decode, or one without a PKCS#15 entry. Other read errors are passed on.
    to_path(Bytes(kDefaultApp, kDefaultApp + sizeof kDefaultApp), app);
    sc_path_t dir;
    to_path({0x3F, 0x00, 0x2F, 0x00}, dir);
    Bytes file;
    int r = read_file(card, dir, file);
    if (r == SC_ERROR_FILE_NOT_FOUND) return SC_SUCCESS;
    if (r < 0) return r;
    auto apps = pkcs15::decode_dir(file);
    if (!apps) return SC_SUCCESS;
    for (const auto& a : *apps.value)
        if (a.aid == pkcs15::kPkcs15Aid && !a.path.empty()) {
            // The first entry with the PKCS#15 AID and a path wins; a path that cannot be
            // converted is an error, not a reason to use the default.
            if (!to_path(a.path, app)) return SC_ERROR_INVALID_ASN1_OBJECT;
            break;
        }
    return SC_SUCCESS;
}

void hex_text(const Bytes& bytes, char* out, size_t outlen) {
    out[0] = '\0';
    // Each byte needs two digits plus the terminator, so only whole bytes are written. With outlen
    // 5 the bytes at i = 0 and 1 fit (3 and 5), and the third would need 7. The caller must give
    // at least one byte of room.
    for (size_t i = 0; i < bytes.size() && 2 * i + 3 <= outlen; ++i)
        snprintf(out + 2 * i, 3, "%02X", bytes[i]);
}

int read_tokeninfo(sc_pkcs15_card_t* p15) {
    Bytes file;
    int r = read_file(p15->card, child(p15->file_app, 0x50, 0x32), file);
    if (r < 0) return r;
    auto info = pkcs15::decode_tokeninfo(file);
    if (!info) return SC_ERROR_INVALID_ASN1_OBJECT;
    // Text from the card goes through "%s" so that a percent sign in it is not read as a format.
    // Longer text is cut to the field and still terminated.
    snprintf(p15->label, sizeof p15->label, "%s", info.value->label.c_str());
    snprintf(p15->manufacturer_id, sizeof p15->manufacturer_id, "%s",
             info.value->manufacturer.c_str());
    hex_text(info.value->serial_number, p15->serial_number, sizeof p15->serial_number);
    return SC_SUCCESS;
}

int read_odf(sc_pkcs15_card_t* p15) {
    Bytes file;
    int r = read_file(p15->card, child(p15->file_app, 0x50, 0x31), file);
    if (r < 0) return r;
    auto odf = pkcs15::decode_odf(file);
    if (!odf) return SC_ERROR_INVALID_ASN1_OBJECT;
    // Faults that leave the list usable are kept in the state while the bind goes on, unlike a
    // path that cannot be converted, which ends it.
    int& fault = state_of(p15)->odf_error;
    for (const auto& e : *odf.value) {
        // Entries beyond the fixed array are dropped, and the earlier ones stay usable.
        if (p15->df_count >= SC_PKCS15_MAX_DFS) {
            fault = SC_ERROR_NOT_SUPPORTED;
            break;
        }
        sc_pkcs15_df_t& df = p15->df[p15->df_count];
        if (!to_path(e.path, df.path)) return SC_ERROR_INVALID_ASN1_OBJECT;
        df.type = static_cast<int>(e.kind);
        // Paths are compared in absolute form, since one entry may be relative and another not:
        // 4401 under 3F005015 is the same file as 3F0050154401. The repeated entry stays in the
        // list; only the fault is noted.
        for (int i = 0; i < p15->df_count; ++i)
            if (same_file(absolute(p15, p15->df[i].path), absolute(p15, df.path)))
                fault = SC_ERROR_INVALID_ASN1_OBJECT;
        // Counted last, so the loop above compares the new entry with its predecessors and not
        // with itself.
        ++p15->df_count;
    }
    return SC_SUCCESS;
}

// Ties an ODF entry kind to the decoder's object class and to the type class callers ask for.
// Several kinds share one class: trusted and useful certificates are listed as certificates.
struct DfClass {
    pkcs15::OdfKind kind;
    pkcs15::ObjectClass object_class;  // unused for data objects
    unsigned int type_class;
};

constexpr DfClass kDfClasses[] = {
    {pkcs15::OdfKind::AuthObjects, pkcs15::ObjectClass::Pin, SC_PKCS15_TYPE_AUTH},
    {pkcs15::OdfKind::PrivateKeys, pkcs15::ObjectClass::PrivateKey, SC_PKCS15_TYPE_PRKEY},
    {pkcs15::OdfKind::PublicKeys, pkcs15::ObjectClass::PublicKey, SC_PKCS15_TYPE_PUBKEY},
    {pkcs15::OdfKind::TrustedPublicKeys, pkcs15::ObjectClass::PublicKey, SC_PKCS15_TYPE_PUBKEY},
    {pkcs15::OdfKind::Certificates, pkcs15::ObjectClass::Certificate, SC_PKCS15_TYPE_CERT},
    {pkcs15::OdfKind::TrustedCertificates, pkcs15::ObjectClass::Certificate, SC_PKCS15_TYPE_CERT},
    {pkcs15::OdfKind::UsefulCertificates, pkcs15::ObjectClass::Certificate, SC_PKCS15_TYPE_CERT},
    {pkcs15::OdfKind::DataObjects, pkcs15::ObjectClass::Pin, SC_PKCS15_TYPE_DATA_OBJECT},
};

const DfClass* df_class(int odf_type) {
    // A type not in the table gives null, and both callers must allow for that.
    for (const auto& c : kDfClasses)
        if (static_cast<int>(c.kind) == odf_type) return &c;
    return nullptr;
}

bool names_fixed_file(const sc_pkcs15_card_t* p15, const sc_path_t& path) {
    sc_path_t dir;
    to_path({0x3F, 0x00, 0x2F, 0x00}, dir);
    return same_file(path, dir) || same_file(path, child(p15->file_app, 0x50, 0x31)) ||
           same_file(path, child(p15->file_app, 0x50, 0x32));
}

// Data objects are listed for lookups only: no write rewrites the DODF, so they name no
// directory (df_index -1) and a deletion refuses them.
int enumerate_data_objects(sc_pkcs15_card_t* p15, const Bytes& file) {
    pkcs15::der::Reader reader{pkcs15::ByteView(file.data(), file.size())};
    // Zero or FF bytes after the last entry are padding.
    while (!reader.at_end() && reader.peek() != 0x00 && reader.peek() != 0xFF) {
        auto element = reader.next();
        // Entries added before a bad one are already in the shared list; bind_all cuts them off
        // again.
        if (!element) return SC_ERROR_INVALID_ASN1_OBJECT;
        auto holder = std::make_unique<ObjectHolder>();
        if (!decode_data_object(element->whole, *holder)) return SC_ERROR_INVALID_ASN1_OBJECT;
        state_of(p15)->objects.push_back(std::move(holder));
    }
    return SC_SUCCESS;
}

// Decodes one directory file into the binding's object list. Secret-key directories are left
// to sc_pkcs15_read_file.
int enumerate_df(sc_pkcs15_card_t* p15, sc_pkcs15_df_t& df) {
    const DfClass* cls = df_class(df.type);
    // A kind without a table row is skipped as a success: its file is not read and enumerated
    // stays 0.
    if (!cls) return SC_SUCCESS;
    // EF.DIR, the ODF and TokenInfo are no object directory, whatever their bytes decode to.
    if (names_fixed_file(p15, df.path)) return SC_ERROR_INVALID_ASN1_OBJECT;
    Bytes file;
    // df must be an element of p15->df, because its position there links the file size, the error
    // code and each object to their directory.
    const auto index = &df - p15->df;
    int r = read_file(p15->card, df.path, file, &state_of(p15)->df_size[index]);
    if (r < 0) return r;
    if (cls->kind == pkcs15::OdfKind::DataObjects) {
        r = enumerate_data_objects(p15, file);
        if (r == SC_SUCCESS) df.enumerated = 1;
        return r;
    }
    auto objects = pkcs15::decode_directory(cls->object_class, file);
    if (!objects) return SC_ERROR_INVALID_ASN1_OBJECT;
    for (const auto& o : *objects.value) {
        auto holder = std::make_unique<ObjectHolder>();
        if (!fill_holder(o, *holder)) return SC_ERROR_INVALID_ASN1_OBJECT;
        // The decoded entry is kept beside the C record, and df_index says which directory it came
        // from; a later change edits the entry and rewrites that directory.
        holder->source = o;
        holder->df_index = static_cast<int>(index);
        state_of(p15)->objects.push_back(std::move(holder));
    }
    // Set only after every entry was taken over, so a directory that failed halfway does not count
    // as read.
    df.enumerated = 1;
    return SC_SUCCESS;
}

// Codes that say the card or the process failed, not the directory file: they end the bind.
bool ends_bind(int code) {
    switch (code) {
        case SC_ERROR_CARD_REMOVED:
        case SC_ERROR_CARD_RESET:
        case SC_ERROR_CARD_NOT_PRESENT:
        case SC_ERROR_TRANSMIT_FAILED:
        case SC_ERROR_READER:
        case SC_ERROR_OUT_OF_MEMORY:
            return true;
    }
    return false;
}

// A directory file that cannot be read or decoded does not stop the bind, so that a damaged
// card can still be examined: its code is kept, and listing its class gives that code
// instead of "no objects". The objects it had listed before the fault are dropped.
int bind_all(sc_pkcs15_card_t* p15) {
    // The order matters: the ODF and TokenInfo paths are built on file_app, and the loop below
    // walks the directories that read_odf filled in. A failure in one of these three ends the
    // bind.
    int r = find_application(p15->card, p15->file_app);
    if (r >= 0) r = read_odf(p15);
    if (r >= 0) r = read_tokeninfo(p15);
    auto& objects = state_of(p15)->objects;
    for (int i = 0; r >= 0 && i < p15->df_count; ++i) {
        // Marks where this directory's objects begin. If 5 were listed and a fault comes after 2
        // more, resize goes back to 5 and frees the two.
        const size_t before = objects.size();
        const int e = enumerate_df(p15, p15->df[i]);
        if (e >= 0) continue;
        // Reading on would only charge a card or memory failure to each remaining directory, so
        // the code goes straight to the caller.
        if (ends_bind(e)) return e;
        objects.resize(before);
        state_of(p15)->df_error[i] = e;
    }
    return r;
}

}  // namespace

// Puts the application DF in front of a relative path: 4401 under 3F005015 becomes 3F0050154401. A
// path that starts at the MF, an empty one, and one that would grow too long come back unchanged.
sc_path_t absolute(const sc_pkcs15_card_t* p15, const sc_path_t& path) {
    const bool from_mf = path.len >= 2 && path.value[0] == 0x3F && path.value[1] == 0x00;
    if (from_mf || path.len == 0 || p15->file_app.len + path.len > SC_MAX_PATH_SIZE) return path;
    sc_path_t out = p15->file_app;
    memcpy(out.value + out.len, path.value, path.len);
    out.len += path.len;
    return out;
}

bool same_file(const sc_path_t& a, const sc_path_t& b) {
    // The paths are compared byte for byte, so a relative path and an absolute one to the same
    // file differ; use absolute on both first where forms may mix.
    return a.len == b.len && memcmp(a.value, b.value, a.len) == 0;
}

P15State* state_of(sc_pkcs15_card_t* p15card) {
    return static_cast<P15State*>(p15card->internal);
}

// Gives the first kept fault among the directories of the wanted class. One damaged certificate
// directory therefore reports an error even if another of that class was read.
int class_error(sc_pkcs15_card_t* p15card, unsigned int type) {
    const unsigned int wanted = type & SC_PKCS15_TYPE_CLASS_MASK;
    for (int i = 0; i < p15card->df_count && i < SC_PKCS15_MAX_DFS; ++i) {
        const DfClass* cls = df_class(p15card->df[i].type);
        const int e = state_of(p15card)->df_error[i];
        if (cls && cls->type_class == wanted && e < 0) return e;
    }
    return SC_SUCCESS;
}

}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15_bind(sc_card_t* card, sc_pkcs15_card_t** out) {
    if (!sc_card_valid(card) || !out) return SC_ERROR_INVALID_ARGUMENTS;
    auto* p15 = new (std::nothrow) sc_pkcs15_card_t{};
    auto* state = new (std::nothrow) P15State{};
    // Either allocation may have failed alone; deleting the null one does nothing.
    if (!p15 || !state) {
        delete p15;
        delete state;
        return SC_ERROR_OUT_OF_MEMORY;
    }
    p15->card = card;
    p15->internal = state;
    // The magic must be set before the bind starts, because the cleanup on failure goes through
    // sc_pkcs15_unbind, which refuses a record without it.
    p15->magic = SC_PKCS15_CARD_MAGIC;
    const int r = guarded([&] { return bind_all(p15); });
    if (r < 0) {
        sc_pkcs15_unbind(p15);
        return r;
    }
    *out = p15;
    return SC_SUCCESS;
}

extern "C" int sc_pkcs15_unbind(sc_pkcs15_card_t* p15card) {
    if (!p15card || p15card->magic != SC_PKCS15_CARD_MAGIC) return SC_ERROR_INVALID_ARGUMENTS;
    // The object list goes with the state, so it must not be used after this call. The card itself
    // is left to the caller, who opened it.
    delete state_of(p15card);
    // Cleared so that a stale pointer fails the caller's magic check.
    memset(p15card, 0, sizeof *p15card);
    delete p15card;
    return SC_SUCCESS;
}
