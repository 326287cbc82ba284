// Directory files: objects added to and taken from a binding, and their directory rewritten
// so that the card lists the old or the new directory at every moment.
#include <algorithm>

#include "init_files.h"
#include "pkcs15/codec.h"

namespace cardlib {

namespace {

sc_path_t odf_path(sc_pkcs15_card_t* p15) {
    return child(p15->file_app, 0x5031);
}

// Points the ODF entry of the directory at from to the file at to, in place.
int relink_odf(sc_pkcs15_card_t* p15, const sc_path_t& from, const sc_path_t& to) {
    std::vector<pkcs15::OdfEntry> entries;
    int r = read_odf(p15, entries);
    if (r < 0) return r;
    const pkcs15::Bytes old(from.value, from.value + from.len);
    bool found = false;
    for (auto& e : entries)
        if (e.path == old) {
            e.path.assign(to.value, to.value + to.len);
            found = true;
        }
    if (!found) return SC_ERROR_OBJECT_NOT_FOUND;
    r = write_in_place(p15->card, odf_path(p15), pkcs15::encode_odf(entries));
    return r == 1 ? SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD : r;
}

}  // namespace

int read_odf(sc_pkcs15_card_t* p15, std::vector<pkcs15::OdfEntry>& entries) {
    std::optional<size_t> size;
    Bytes file;
    int r = select_path(p15->card, odf_path(p15), &size);
    if (r == SC_SUCCESS) r = read_whole(p15->card, size, file);
    if (r < 0) return r;
    auto decoded = pkcs15::decode_odf(file);
    if (!decoded) return SC_ERROR_INVALID_ASN1_OBJECT;
    entries = std::move(*decoded.value);
    return SC_SUCCESS;
}

namespace {

// A directory that outgrew its file: written anew, listed in the ODF, then the old file goes.
int move_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index,
                   const Bytes& data) {
    const sc_path_t old = p15->df[df_index].path;
    if (old.len < 4) return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
    uint16_t fid = 0;
    int r =
        free_fid_in(p15->card, parent(old), profile.directories, named_fids(p15, parent(old)), fid);
    if (r < 0) return r;
    const sc_path_t fresh = child(parent(old), fid);
    r = create_file(p15->card, fresh, data, profile.slack);
    if (r < 0) return r;
    r = relink_odf(p15, old, fresh);
    if (r < 0) {
        remove_file(p15->card, fresh);
        return r;
    }
    p15->df[df_index].path = fresh;
    remove_file(p15->card, old);
    return SC_SUCCESS;
}

}  // namespace

int rewrite_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index) {
    // A directory that could not be read at bind is never rewritten from what little is known.
    if (df_index < 0 || state_of(p15)->df_error[df_index] < 0)
        return df_index < 0 ? SC_ERROR_INVALID_ARGUMENTS : state_of(p15)->df_error[df_index];
    std::vector<pkcs15::Object> entries;
    for (const auto& h : state_of(p15)->objects)
        if (h->df_index == df_index) entries.push_back(h->source);
    const Bytes data = pkcs15::encode_directory(entries);
    const int r = write_in_place(p15->card, p15->df[df_index].path, data);
    if (r != 1) return r;
    return move_directory(p15, profile, df_index, data);
}

ObjectHolder* holder_of(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    for (auto& h : state_of(p15)->objects)
        if (&h->obj == obj) return h.get();
    return nullptr;
}

int unlist_object(sc_pkcs15_card_t* p15, const sc_profile& profile, ObjectHolder* h,
                  std::unique_ptr<ObjectHolder>& taken) {
    auto& objects = state_of(p15)->objects;
    auto it =
        std::find_if(objects.begin(), objects.end(), [h](const auto& p) { return p.get() == h; });
    if (it == objects.end()) return SC_ERROR_OBJECT_NOT_FOUND;
    const auto position = it - objects.begin();
    taken = std::move(*it);
    objects.erase(it);
    const int r = rewrite_directory(p15, profile, taken->df_index);
    if (r < 0) objects.insert(objects.begin() + position, std::move(taken));
    return r;
}

int add_object(sc_pkcs15_card_t* p15, const sc_profile& profile, const pkcs15::Object& o,
               int df_index, sc_pkcs15_object_t** out) {
    auto h = std::make_unique<ObjectHolder>();
    h->source = o;
    if (!fill_holder(o, *h)) return SC_ERROR_INVALID_ARGUMENTS;
    h->df_index = df_index;
    state_of(p15)->objects.push_back(std::move(h));
    int r = rewrite_directory(p15, profile, df_index);
    if (r < 0) {
        state_of(p15)->objects.pop_back();
        return r;
    }
    if (out) *out = &state_of(p15)->objects.back()->obj;
    return SC_SUCCESS;
}

}  // namespace cardlib
