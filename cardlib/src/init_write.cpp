// The card-init writes: object files and the directory files that list them.
#include <array>
#include <algorithm>
#include <cstring>
#include <set>

#include "cardlib/pin.h"
#include "init_profile.h"
#include "p15_state.h"
#include "init_files.h"
#include "pkcs15/codec.h"

namespace cardlib {
namespace {
constexpr size_t kWriteChunk = 1024;
}  // namespace

sc_path_t child(const sc_path_t& dir, uint16_t fid) {
    sc_path_t p = dir;
    if (p.len + 2 <= SC_MAX_PATH_SIZE) {
        p.value[p.len++] = static_cast<u8>(fid >> 8);
        p.value[p.len++] = static_cast<u8>(fid);
    }
    return p;
}

sc_path_t parent(const sc_path_t& path) {
    sc_path_t p = path;
    p.len = path.len >= 2 ? path.len - 2 : 0;
    return p;
}

uint16_t last_fid(const sc_path_t& path) {
    return static_cast<uint16_t>(path.value[path.len - 2] << 8 | path.value[path.len - 1]);
}

// Opens the card for writing with the user PIN the tool put in the key cache.
int login(sc_pkcs15_card_t* p15, const sc_profile& profile) {
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    u8 pin[65];
    int n = sc_keycache_get_pin(&mf, profile.user_pin_reference, pin, sizeof pin);
    if (n < 0) return SC_SUCCESS;  // nothing cached: the PIN may be verified already
    sc_pkcs15_object_t* pins[8];
    int count = sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_AUTH_PIN, pins, 8);
    int r = SC_SUCCESS;
    for (int i = 0; i < count; ++i) {
        const auto* info = static_cast<sc_pkcs15_pin_info_t*>(pins[i]->data);
        if (info->reference == profile.user_pin_reference &&
            !(info->flags & SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN)) {
            r = sc_pkcs15_verify_pin(p15, pins[i], pin, static_cast<size_t>(n));
            break;
        }
    }
    wipe(pin, sizeof pin);
    return r;
}

Bytes fcp_for(uint16_t fid, size_t size) {
    return {0x62, 0x0B, 0x80, 0x02, static_cast<u8>(size >> 8), static_cast<u8>(size), 0x82,
            0x01, 0x01, 0x83, 0x02, static_cast<u8>(fid >> 8),  static_cast<u8>(fid)};
}

int update_binary(sc_card_t* card, const Bytes& data) {
    for (size_t off = 0; off < data.size(); off += kWriteChunk) {
        const size_t n = std::min(kWriteChunk, data.size() - off);
        Response resp;
        int r = command(card,
                        build_apdu(0x00, 0xD6, static_cast<u8>(off >> 8), static_cast<u8>(off),
                                   Bytes(data.begin() + off, data.begin() + off + n)),
                        resp);
        if (r < 0) return r;
    }
    return SC_SUCCESS;
}

int write_in_place(sc_card_t* card, const sc_path_t& path, const Bytes& data) {
    std::optional<size_t> size;
    int r = select_path(card, path, &size);
    if (r < 0) return r;
    if (!size || *size < data.size()) return 1;
    Bytes padded = data;
    padded.resize(*size, 0x00);
    Response resp;
    return command(card, build_apdu(0x00, 0xD6, 0x00, 0x00, padded), resp);
}

void remove_file(sc_card_t* card, const sc_path_t& path) {
    sc_delete_file(card, &path);
}

int create_file(sc_card_t* card, const sc_path_t& path, const Bytes& data, size_t slack) {
    if (data.size() + slack > 0x7FFF) return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
    int r = select_path(card, parent(path), nullptr);
    if (r < 0) return r;
    const uint16_t fid = last_fid(path);
    Bytes padded = data;
    padded.resize(std::max<size_t>(data.size() + slack, 1), 0x00);
    Response resp;
    r = command(card, build_apdu(0x00, 0xE0, 0x00, 0x00, fcp_for(fid, padded.size())), resp);
    if (r < 0) return r;
    r = update_binary(card, padded);
    if (r < 0) remove_file(card, path);
    return r;
}

namespace {

sc_path_t odf_path(sc_pkcs15_card_t* p15) {
    return child(p15->file_app, 0x5031);
}

// Points the ODF entry of the directory at from to the file at to, in place.
int relink_odf(sc_pkcs15_card_t* p15, const sc_path_t& from, const sc_path_t& to) {
    const sc_path_t odf = odf_path(p15);
    std::optional<size_t> size;
    Bytes file;
    int r = select_path(p15->card, odf, &size);
    if (r == SC_SUCCESS) r = read_whole(p15->card, size, file);
    if (r < 0) return r;
    auto entries = pkcs15::decode_odf(file);
    if (!entries) return SC_ERROR_INVALID_ASN1_OBJECT;
    const pkcs15::Bytes old(from.value, from.value + from.len);
    bool found = false;
    for (auto& e : *entries.value)
        if (e.path == old) {
            e.path.assign(to.value, to.value + to.len);
            found = true;
        }
    if (!found) return SC_ERROR_OBJECT_NOT_FOUND;
    r = write_in_place(p15->card, odf, pkcs15::encode_odf(*entries.value));
    return r == 1 ? SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD : r;
}

// A directory that outgrew its file: written anew, listed in the ODF, then the old file goes.
int move_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index,
                   const Bytes& data) {
    const sc_path_t old = p15->df[df_index].path;
    if (old.len < 4) return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
    uint16_t fid = 0;
    int r = free_fid_in(p15->card, parent(old), profile.directories, fid);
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
    std::vector<pkcs15::Object> entries;
    for (const auto& h : state_of(p15)->objects)
        if (h->df_index == df_index) entries.push_back(h->source);
    const Bytes data = pkcs15::encode_directory(entries);
    const int r = write_in_place(p15->card, p15->df[df_index].path, data);
    if (r != 1) return r;
    return move_directory(p15, profile, df_index, data);
}

int find_df(sc_pkcs15_card_t* p15, pkcs15::OdfKind kind) {
    for (int i = 0; i < p15->df_count; ++i)
        if (p15->df[i].type == static_cast<int>(kind)) return i;
    return -1;
}

// The first identifier of the range that the application DF does not hold yet.
int free_fid(sc_pkcs15_card_t* p15, const sc_profile& profile, const FileRange& range,
             uint16_t& out) {
    return free_fid_in(p15->card, profile.app_path, range, out);
}

int free_fid_in(sc_card_t* card, const sc_path_t& dir, const FileRange& range, uint16_t& out) {
    int r = select_path(card, dir, nullptr);
    if (r < 0) return r;
    u8 listing[512];
    int n = sc_list_files(card, listing, sizeof listing);
    if (n < 0) return n;
    std::set<uint16_t> used;
    for (int i = 0; i + 1 < n; i += 2)
        used.insert(static_cast<uint16_t>(listing[i] << 8 | listing[i + 1]));
    for (uint32_t f = range.first; f <= range.last; ++f)
        if (!used.count(static_cast<uint16_t>(f))) {
            out = static_cast<uint16_t>(f);
            return SC_SUCCESS;
        }
    return SC_ERROR_NOT_ENOUGH_MEMORY_ON_CARD;
}

bool usable(sc_pkcs15_card_t* p15, sc_profile* profile) {
    return p15 && p15->magic == SC_PKCS15_CARD_MAGIC && profile && sc_card_valid(p15->card);
}

namespace {

// A one-byte identifier from 45 up that no object of the card uses.
pkcs15::Bytes free_id(sc_pkcs15_card_t* p15) {
    std::array<bool, 256> used{};
    for (const auto& h : state_of(p15)->objects)
        if (h->source.id.size() == 1) used[h->source.id[0]] = true;
    for (int v = 0x45; v <= 0xFF; ++v)
        if (!used[v]) return {static_cast<uint8_t>(v)};
    return {0x01, 0x00};
}

int store_certificate(sc_pkcs15_card_t* p15, sc_profile& profile,
                      const sc_pkcs15init_certargs_t& args, sc_pkcs15_object_t** out) {
    const int cdf = find_df(p15, pkcs15::OdfKind::Certificates);
    if (cdf < 0) return SC_ERROR_FILE_NOT_FOUND;
    int r = login(p15, profile);
    uint16_t fid = 0;
    if (r == SC_SUCCESS) r = free_fid(p15, profile, profile.certificates, fid);
    if (r < 0) return r;
    const sc_path_t path = child(profile.app_path, fid);
    r = create_file(p15->card, path,
                    Bytes(args.der_encoded.value, args.der_encoded.value + args.der_encoded.len),
                    0);
    if (r < 0) return r;
    pkcs15::Object o;
    o.object_class = pkcs15::ObjectClass::Certificate;
    o.label = args.label ? args.label : "";
    o.id = args.id.len ? pkcs15::Bytes(args.id.value, args.id.value + args.id.len) : free_id(p15);
    o.authority = args.authority != 0;
    o.path.assign(path.value, path.value + path.len);
    r = add_object(p15, profile, o, cdf, out);
    if (r < 0) remove_file(p15->card, path);
    return r;
}

// A certificate file holds exactly one certificate: rewritten in place when the new one fits
// (one command), otherwise written to a new file that the CDF entry is pointed at before the
// old file goes. The card shows the old or the new certificate at every moment.
int update_certificate(sc_pkcs15_card_t* p15, sc_profile& profile, ObjectHolder& h,
                       const Bytes& der) {
    const sc_path_t old = h.cert.path;
    int r = write_in_place(p15->card, old, der);
    if (r != 1) return r;
    uint16_t fid = 0;
    r = free_fid(p15, profile, profile.certificates, fid);
    if (r < 0) return r;
    const sc_path_t fresh = child(profile.app_path, fid);
    r = create_file(p15->card, fresh, der, 0);
    if (r < 0) return r;
    const pkcs15::Bytes old_source = h.source.path;
    h.source.path.assign(fresh.value, fresh.value + fresh.len);
    h.cert.path = fresh;
    r = rewrite_directory(p15, profile, h.df_index);
    if (r < 0) {
        h.source.path = old_source;
        h.cert.path = old;
        remove_file(p15->card, fresh);
        return r;
    }
    remove_file(p15->card, old);  // the new certificate is in place whether or not this works
    return SC_SUCCESS;
}

}  // namespace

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

using namespace cardlib;

extern "C" int sc_pkcs15init_store_certificate(sc_pkcs15_card_t* p15card,
                                               struct sc_profile* profile,
                                               const sc_pkcs15init_certargs_t* args,
                                               sc_pkcs15_object_t** out) {
    if (!usable(p15card, profile) || !args || !args->der_encoded.value || !args->der_encoded.len)
        return SC_ERROR_INVALID_ARGUMENTS;
    try {
        return store_certificate(p15card, *profile, *args, out);
    } catch (const std::bad_alloc&) {
        return SC_ERROR_OUT_OF_MEMORY;
    }
}

extern "C" int sc_pkcs15init_update_certificate(sc_pkcs15_card_t* p15card,
                                                struct sc_profile* profile,
                                                sc_pkcs15_object_t* cert, const u8* der,
                                                size_t der_len) {
    if (!usable(p15card, profile) || !cert || !der || !der_len ||
        (cert->type & SC_PKCS15_TYPE_CLASS_MASK) != SC_PKCS15_TYPE_CERT)
        return SC_ERROR_INVALID_ARGUMENTS;
    ObjectHolder* h = holder_of(p15card, cert);
    if (!h || h->df_index < 0) return SC_ERROR_OBJECT_NOT_FOUND;
    if (h->cert.path.len < 4) return SC_ERROR_INVALID_ARGUMENTS;
    int r = login(p15card, *profile);
    if (r < 0) return r;
    try {
        return update_certificate(p15card, *profile, *h, Bytes(der, der + der_len));
    } catch (const std::bad_alloc&) {
        return SC_ERROR_OUT_OF_MEMORY;
    }
}

extern "C" int sc_pkcs15init_delete_object(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                           sc_pkcs15_object_t* obj) {
    if (!usable(p15card, profile) || !obj) return SC_ERROR_INVALID_ARGUMENTS;
    ObjectHolder* h = holder_of(p15card, obj);
    if (!h || h->df_index < 0) return SC_ERROR_OBJECT_NOT_FOUND;
    int r = login(p15card, *profile);
    if (r < 0) return r;
    sc_path_t path;
    to_path(h->source.path, path);
    // The entry goes first: an interruption leaves an unused file, never an entry without one.
    std::unique_ptr<ObjectHolder> taken;
    try {
        r = unlist_object(p15card, *profile, h, taken);
    } catch (const std::bad_alloc&) {
        return SC_ERROR_OUT_OF_MEMORY;
    }
    if (r < 0 || path.len < 4) return r;
    r = sc_delete_file(p15card->card, &path);
    return r == SC_ERROR_FILE_NOT_FOUND ? SC_SUCCESS : r;
}
