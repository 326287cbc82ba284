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

// The ODF as the binding holds it: every entry (a write is refused when it holds fewer, see
// write_refusal), as read at bind and as the library's own writes changed it since.
std::vector<pkcs15::OdfEntry> bound_odf(const sc_pkcs15_card_t* p15) {
    std::vector<pkcs15::OdfEntry> entries;
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i) {
        const sc_path_t& p = p15->df[i].path;
        entries.push_back({static_cast<pkcs15::OdfKind>(p15->df[i].type),
                           pkcs15::Bytes(p.value, p.value + p.len)});
    }
    return entries;
}

// Points the ODF entry of the directory at df_index at the file at to, in place.
int relink_odf(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index,
               const sc_path_t& to) {
    std::vector<pkcs15::OdfEntry> entries = bound_odf(p15);
    entries[static_cast<size_t>(df_index)].path.assign(to.value, to.value + to.len);
    const int r = write_in_place(p15, profile, odf_path(p15), pkcs15::encode_odf(entries));
    return r == 1 ? SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD : r;
}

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
    r = create_file(p15, profile, fresh, data, profile.slack);
    if (r < 0) return r;
    r = relink_odf(p15, profile, df_index, fresh);
    if (r < 0) {
        remove_file(p15, profile, fresh);
        return r;
    }
    p15->df[df_index].path = fresh;
    state_of(p15)->df_size[df_index] = std::max<size_t>(data.size() + profile.slack, 1);
    remove_file(p15, profile, old);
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
    // A file known too small is not selected to be found so again: it moves at once. One that
    // may fit is selected, and its FCP decides.
    const std::optional<size_t> size = state_of(p15)->df_size[df_index];
    if (!size || fits_in_place(*size, data.size())) {
        const int r = write_in_place(p15, profile, p15->df[df_index].path, data);
        if (r != 1) return r;
    }
    return move_directory(p15, profile, df_index, data);
}

ObjectHolder* holder_of(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    for (auto& h : state_of(p15)->objects)
        if (&h->obj == obj) return h.get();
    return nullptr;
}

int unlist_objects(sc_pkcs15_card_t* p15, const sc_profile& profile,
                   const std::vector<ObjectHolder*>& hs,
                   std::vector<std::unique_ptr<ObjectHolder>>& taken) {
    auto& objects = state_of(p15)->objects;
    std::vector<size_t> positions;
    for (const ObjectHolder* h : hs) {
        const auto it = std::find_if(objects.begin(), objects.end(),
                                     [h](const auto& p) { return p.get() == h; });
        if (it == objects.end() || h->df_index != hs.front()->df_index ||
            std::count(hs.begin(), hs.end(), h) != 1)
            return SC_ERROR_OBJECT_NOT_FOUND;
        positions.push_back(static_cast<size_t>(it - objects.begin()));
    }
    if (positions.empty()) return SC_SUCCESS;
    std::sort(positions.begin(), positions.end());
    // Taken from the back, so that the positions before stay right; put back from the front.
    std::vector<std::unique_ptr<ObjectHolder>> out;
    for (auto p = positions.rbegin(); p != positions.rend(); ++p) {
        out.push_back(std::move(objects[*p]));
        objects.erase(objects.begin() + static_cast<long>(*p));
    }
    const int r = rewrite_directory(p15, profile, hs.front()->df_index);
    if (r < 0) {
        for (size_t k = 0; k < positions.size(); ++k)
            objects.insert(objects.begin() + static_cast<long>(positions[k]),
                           std::move(out[out.size() - 1 - k]));
        return r;
    }
    for (auto& h : out)
        taken.push_back(std::move(h));
    return r;
}

int unlist_object(sc_pkcs15_card_t* p15, const sc_profile& profile, ObjectHolder* h,
                  std::unique_ptr<ObjectHolder>& taken) {
    std::vector<std::unique_ptr<ObjectHolder>> out;
    const int r = unlist_objects(p15, profile, {h}, out);
    if (r >= 0 && !out.empty()) taken = std::move(out.front());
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
