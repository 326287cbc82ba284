// Entry-by-entry decoders of directory files, for callers that walk a file themselves.
#include <iterator>

#include "internal.h"
#include "p15_state.h"
#include "pkcs15/codec.h"
#include "pkcs15/der.h"

using namespace cardlib;

namespace {

// Decodes one directory entry per call, so a caller can loop until SC_ERROR_ASN1_END_OF_CONTENTS.
// The exported functions differ only in their Kind; decode_entry checks the arguments, takes the
// first DER element, decodes it into a new ObjectHolder and moves the buffer past it. The caller's
// object is a copy whose data points into that holder, which scratch owns until
// sc_pkcs15_free_decoded_entry or unbind releases it.
enum class Kind { Aodf, Prkdf, Pukdf, Cdf, Dodf };

bool decode_into(Kind kind, pkcs15::ByteView entry, ObjectHolder& h) {
    // Indexed by Kind, so the order must follow the first four enumerators; Dodf has no slot and
    // must return before the lookup.
    static constexpr pkcs15::ObjectClass kClasses[] = {
        pkcs15::ObjectClass::Pin, pkcs15::ObjectClass::PrivateKey, pkcs15::ObjectClass::PublicKey,
        pkcs15::ObjectClass::Certificate};
    if (kind == Kind::Dodf) return decode_data_object(entry, h);
    auto decoded = pkcs15::decode_object(kClasses[static_cast<int>(kind)], entry);
    return decoded && fill_holder(*decoded.value, h);
}

int decode_entry(Kind kind, sc_pkcs15_card_t* p15, sc_pkcs15_object_t* obj, const u8** buf,
                 size_t* buflen) {
    if (!p15 || p15->magic != SC_PKCS15_CARD_MAGIC || !obj || !buf || !buflen)
        return SC_ERROR_INVALID_ARGUMENTS;
    // A 0x00 or 0xFF where a tag should start counts as filler after the last entry and ends the
    // walk as an empty buffer does.
    if (*buflen == 0 || !*buf || (*buf)[0] == 0x00 || (*buf)[0] == 0xFF)
        return SC_ERROR_ASN1_END_OF_CONTENTS;
    pkcs15::der::Reader reader(pkcs15::ByteView(*buf, *buflen));
    auto element = reader.next();
    if (!element) return SC_ERROR_INVALID_ASN1_OBJECT;
    auto holder = std::make_unique<ObjectHolder>();
    if (!decode_into(kind, element->whole, *holder)) return SC_ERROR_INVALID_ASN1_OBJECT;
    *obj = holder->obj;
    // Moving the unique_ptr does not move the holder, so the data pointer just copied to the
    // caller stays valid. A 50-byte element then takes buflen from 120 to 70.
    state_of(p15)->scratch.push_back(std::move(holder));
    *buf += element->whole.size();
    *buflen -= element->whole.size();
    return SC_SUCCESS;
}

int decode_guarded(Kind kind, sc_pkcs15_card_t* p15, sc_pkcs15_object_t* obj, const u8** buf,
                   size_t* buflen) {
    return guarded([&] { return decode_entry(kind, p15, obj, buf, buflen); });
}

}  // namespace

extern "C" int sc_pkcs15_decode_aodf_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o, const u8** b,
                                           size_t* n) {
    return decode_guarded(Kind::Aodf, p, o, b, n);
}
extern "C" int sc_pkcs15_decode_prkdf_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o,
                                            const u8** b, size_t* n) {
    return decode_guarded(Kind::Prkdf, p, o, b, n);
}
extern "C" int sc_pkcs15_decode_pukdf_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o,
                                            const u8** b, size_t* n) {
    return decode_guarded(Kind::Pukdf, p, o, b, n);
}
extern "C" int sc_pkcs15_decode_cdf_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o, const u8** b,
                                          size_t* n) {
    return decode_guarded(Kind::Cdf, p, o, b, n);
}
extern "C" int sc_pkcs15_decode_dodf_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o, const u8** b,
                                           size_t* n) {
    return decode_guarded(Kind::Dodf, p, o, b, n);
}

extern "C" int sc_pkcs15_free_decoded_entry(sc_pkcs15_card_t* p, sc_pkcs15_object_t* o) {
    if (!p || p->magic != SC_PKCS15_CARD_MAGIC || !o) return SC_ERROR_INVALID_ARGUMENTS;
    auto& scratch = state_of(p)->scratch;
    // The latest entry is the one usually given back: look from the end.
    for (auto it = scratch.rbegin(); it != scratch.rend(); ++it) {
        // The caller holds a copy of obj, so the data pointer, not the object's address,
        // identifies the holder.
        if (!o->data || (*it)->obj.data != o->data) continue;
        // base() of a reverse iterator lies one past its element, hence the step: with three
        // entries and it on the last, next(it).base() is index 2.
        scratch.erase(std::next(it).base());
        // The info went with the holder; with the pointer cleared, a second call returns
        // SC_ERROR_OBJECT_NOT_FOUND.
        o->data = nullptr;
        return SC_SUCCESS;
    }
    return SC_ERROR_OBJECT_NOT_FOUND;
}
