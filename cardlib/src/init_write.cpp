// Certificates stored and updated through the card-init library.
#include <array>
#include <algorithm>

#include "init_files.h"

namespace cardlib {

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
    r = create_file(p15, profile, path,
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
    if (r < 0) remove_file(p15, profile, path);
    return r;
}

// A certificate file holds exactly one certificate: rewritten in place when the new one fits
// (one command), otherwise written to a new file that the CDF entry is pointed at before the
// old file goes. The card shows the old or the new certificate at every moment.
int update_certificate(sc_pkcs15_card_t* p15, sc_profile& profile, ObjectHolder& h,
                       const Bytes& der) {
    // Only a file that is the certificate's own is written over.
    const sc_path_t entry_path = h.cert.path;
    sc_path_t old;
    int r = own_file_of(p15, h, old);
    if (r < 0) return r;
    if (old.len == 0) return SC_ERROR_FILE_NOT_FOUND;
    r = login(p15, profile);
    if (r < 0) return r;
    r = write_in_place(p15, profile, old, der);
    if (r != 1) return r;
    uint16_t fid = 0;
    r = free_fid(p15, profile, profile.certificates, fid);
    if (r < 0) return r;
    const sc_path_t fresh = child(profile.app_path, fid);
    r = create_file(p15, profile, fresh, der, 0);
    if (r < 0) return r;
    const pkcs15::Bytes old_source = h.source.path;
    h.source.path.assign(fresh.value, fresh.value + fresh.len);
    h.cert.path = fresh;
    r = rewrite_directory(p15, profile, h.df_index);
    if (r < 0) {
        h.source.path = old_source;
        h.cert.path = entry_path;
        remove_file(p15, profile, fresh);
        return r;
    }
    remove_file(p15, profile, old);  // the new certificate is in place whether or not this works
    return SC_SUCCESS;
}

}  // namespace

}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15init_store_certificate(sc_pkcs15_card_t* p15card,
                                               struct sc_profile* profile,
                                               const sc_pkcs15init_certargs_t* args,
                                               sc_pkcs15_object_t** out) {
    if (!usable(p15card, profile) || !args || !args->der_encoded.value || !args->der_encoded.len)
        return SC_ERROR_INVALID_ARGUMENTS;
    if (const int refused = write_refusal(p15card)) return refused;
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    return guarded([&] { return store_certificate(p15card, *profile, *args, out); });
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
    const CallLock lock(p15card->card);
    if (lock.code() < 0) return lock.code();
    return guarded(
        [&] { return update_certificate(p15card, *profile, *h, Bytes(der, der + der_len)); });
}
