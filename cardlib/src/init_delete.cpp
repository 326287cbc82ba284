// Objects deleted through the card-init library: the directory entry, then the object's own
// file. A path that names anything else (a DF, a directory file, a file of another kind or one
// that another object uses) is refused before anything is written.
#include <algorithm>

#include "init_files.h"
#include "pkcs15/codec.h"

namespace cardlib {
namespace {

// ISO 7816-4 file descriptor byte, the shareable bit (0x40) aside.
bool is_key_file(int descriptor) {
    return (descriptor & 0xB8) == 0x08;  // internal EF: CardOS key files
}

bool is_transparent_ef(int descriptor) {
    return (descriptor & 0xBF) == 0x01;  // working EF, transparent structure
}

// The file each class of object may have deleted with it.
struct OwnFile {
    unsigned int type_class;
    bool (*fits)(int descriptor);
};

constexpr OwnFile kOwnFiles[] = {
    {SC_PKCS15_TYPE_PRKEY, is_key_file},
    {SC_PKCS15_TYPE_PUBKEY, is_transparent_ef},
    {SC_PKCS15_TYPE_CERT, is_transparent_ef},
};

const OwnFile* own_file(unsigned int type) {
    for (const auto& k : kOwnFiles)
        if (k.type_class == (type & SC_PKCS15_TYPE_CLASS_MASK)) return &k;
    return nullptr;
}

// EF.DIR, the ODF, TokenInfo and every directory file the ODF lists. The binding holds every
// entry of the ODF: with fewer, write_refusal has refused already.
std::vector<sc_path_t> directory_files(sc_pkcs15_card_t* p15) {
    sc_path_t dir;
    sc_format_path("3F002F00", &dir);
    std::vector<sc_path_t> out = {dir, child(p15->file_app, 0x5031), child(p15->file_app, 0x5032)};
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        out.push_back(absolute(p15, p15->df[i].path));
    return out;
}

}  // namespace

int own_file_of(sc_pkcs15_card_t* p15, const ObjectHolder& h, sc_path_t& path) {
    path = sc_path_t{};
    // Objects of a directory that could not be read are unknown: any of them may use the file.
    if (const int refused = write_refusal(p15)) return refused;
    const sc_path_t* own = object_path(h);
    if (!own) return SC_SUCCESS;
    // A relative path names a file of the application DF, as every reader takes it.
    const sc_path_t file = absolute(p15, *own);
    if (file.len < 4) return SC_SUCCESS;
    const OwnFile* kind = own_file(h.obj.type);
    if (!kind) return SC_ERROR_NOT_ALLOWED;
    for (const auto& d : directory_files(p15))
        if (same_file(d, file)) return SC_ERROR_NOT_ALLOWED;
    for (const auto& other : state_of(p15)->objects) {
        const sc_path_t* named = other.get() == &h ? nullptr : object_path(*other);
        if (named && same_file(absolute(p15, *named), file)) return SC_ERROR_NOT_ALLOWED;
    }
    int descriptor = 0;
    const int r = file_descriptor(p15->card, file, descriptor);
    if (r == SC_ERROR_FILE_NOT_FOUND) return SC_SUCCESS;  // already gone: only the entry goes
    if (r < 0) return r;
    if (!kind->fits(descriptor)) return SC_ERROR_NOT_ALLOWED;
    path = file;
    return SC_SUCCESS;
}

namespace {

ObjectHolder* listed_holder(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    ObjectHolder* h = holder_of(p15, obj);
    return h && h->df_index >= 0 ? h : nullptr;
}

}  // namespace
}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15init_check_deletion(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj) {
    if (!p15card || p15card->magic != SC_PKCS15_CARD_MAGIC || !obj)
        return SC_ERROR_INVALID_ARGUMENTS;
    const ObjectHolder* h = listed_holder(p15card, obj);
    if (!h) return SC_ERROR_OBJECT_NOT_FOUND;
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    sc_path_t path;
    return guarded([&] { return own_file_of(p15card, *h, path); });
}

extern "C" int sc_pkcs15init_delete_objects(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                            sc_pkcs15_object_t* const* objs, size_t count,
                                            size_t* refused) {
    if (refused) *refused = count;
    if (!usable(p15card, profile) || (!objs && count)) return SC_ERROR_INVALID_ARGUMENTS;
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < i; ++j)
            if (!objs[i] || objs[i] == objs[j]) return SC_ERROR_INVALID_ARGUMENTS;
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    return guarded([&] {
        // The plan: every object's own file, found once, before the first write.
        std::vector<ObjectHolder*> holders(count);
        std::vector<sc_path_t> files(count);
        for (size_t i = 0; i < count; ++i) {
            holders[i] = listed_holder(p15card, objs[i]);
            const int r = holders[i] ? own_file_of(p15card, *holders[i], files[i])
                                     : SC_ERROR_OBJECT_NOT_FOUND;
            if (r < 0) {
                if (refused) *refused = i;
                return r;
            }
        }
        int r = count ? login(p15card, *profile) : SC_SUCCESS;
        // A directory at a time, in the order the objects come: its entries go in one rewrite,
        // then their files. An interruption leaves unused files, never an entry without one.
        std::vector<bool> done(count, false);
        for (size_t i = 0; r >= 0 && i < count; ++i) {
            if (done[i]) continue;
            std::vector<size_t> group;
            std::vector<ObjectHolder*> listed;
            for (size_t j = i; j < count; ++j)
                if (!done[j] && holders[j]->df_index == holders[i]->df_index) {
                    group.push_back(j);
                    listed.push_back(holders[j]);
                    done[j] = true;
                }
            std::vector<std::unique_ptr<ObjectHolder>> taken;
            r = unlist_objects(p15card, *profile, listed, taken);
            for (size_t j : group)
                if (r >= 0 && files[j].len) r = delete_file(p15card, *profile, files[j]);
        }
        return r < 0 ? r : SC_SUCCESS;
    });
}

extern "C" int sc_pkcs15init_delete_object(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                           sc_pkcs15_object_t* obj) {
    if (!obj) return SC_ERROR_INVALID_ARGUMENTS;
    return sc_pkcs15init_delete_objects(p15card, profile, &obj, 1, nullptr);
}
