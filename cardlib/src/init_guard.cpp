// The card-data rule that every write keeps: nothing is written while the card's structure is
// not wholly known, and no file that an entry names, right or wrong, is taken for a new object.
#include <algorithm>

#include "init_files.h"

namespace cardlib {

// The pointer leads into h and is valid only as long as the holder. The path may be empty, so
// callers check its length.
const sc_path_t* object_path(const ObjectHolder& h) {
    switch (h.obj.type & SC_PKCS15_TYPE_CLASS_MASK) {
        case SC_PKCS15_TYPE_CERT:
            return &h.cert.path;
        case SC_PKCS15_TYPE_PRKEY:
        case SC_PKCS15_TYPE_PUBKEY:
            return &h.key.path;
        case SC_PKCS15_TYPE_AUTH:
            return &h.pin.path;
        case SC_PKCS15_TYPE_DATA_OBJECT:
            return &h.data.path;
    }
    return nullptr;
}

std::set<uint16_t> named_fids(const sc_pkcs15_card_t* p15, const sc_path_t& dir) {
    std::set<uint16_t> named;
    const auto note = [&](const sc_path_t& path) {
        const sc_path_t full = absolute(p15, path);
        // Only direct children of dir count: for a dir of 4 bytes, a full path of 6 whose first 4
        // match. The length test comes first, so last_fid has its two bytes.
        if (full.len == dir.len + 2 && same_file(parent(full), dir)) named.insert(last_fid(full));
    };
    // The cast only satisfies state_of's parameter; the binding is just read here.
    for (const auto& h : state_of(const_cast<sc_pkcs15_card_t*>(p15))->objects)
        if (const sc_path_t* p = object_path(*h)) note(*p);
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        note(p15->df[i].path);
    return named;
}

int write_refusal(sc_pkcs15_card_t* p15) {
    const P15State* state = state_of(p15);
    // The ODF's error comes first, as the directories checked below are those the binding took
    // from it.
    if (state->odf_error < 0) return state->odf_error;
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        if (state->df_error[i] < 0) return state->df_error[i];
    return SC_SUCCESS;
}

}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15init_check_store(sc_pkcs15_card_t* p15card, int with_key) {
    if (!p15card || p15card->magic != SC_PKCS15_CARD_MAGIC) return SC_ERROR_INVALID_ARGUMENTS;
    // Asked before the directories are looked up, so an unreadable structure is reported as its
    // own error, not as a missing directory.
    if (const int refused = write_refusal(p15card)) return refused;
    if (find_df(p15card, pkcs15::OdfKind::Certificates) < 0) return SC_ERROR_FILE_NOT_FOUND;
    if (with_key && find_df(p15card, pkcs15::OdfKind::PrivateKeys) < 0)
        return SC_ERROR_FILE_NOT_FOUND;
    return SC_SUCCESS;
}
