// Looking up the objects a binding holds.
#include <cstring>

#include "cardlib/errors.h"
#include "p15_state.h"

// Searches the objects of a binding by type and by id, and parses and compares ids. Lookups walk
// the objects list in order, filter with type_matches and, for ids, reach the typed info through
// id_of. They hand out pointers into the holders, which the binding goes on owning. When no id
// matches, class_error decides between an absent object and a directory that could not be read.
int cardlib_parse_hex(const char* str, u8* out, size_t cap);

namespace cardlib {
namespace {

// With want 0x100 a have of 0x101 matches, because only the class is compared; with want 0x101 the
// types must be equal.
bool type_matches(unsigned int want, unsigned int have) {
    // A class (low byte zero) matches every type of the class.
    if ((want & ~SC_PKCS15_TYPE_CLASS_MASK) == 0) return (have & SC_PKCS15_TYPE_CLASS_MASK) == want;
    return have == want;
}

// The casts rest on fill_holder pairing each class with its info struct. Classes not listed, such
// as data objects, give null and so are not found by id.
const sc_pkcs15_id_t* id_of(const sc_pkcs15_object_t& obj) {
    switch (obj.type & SC_PKCS15_TYPE_CLASS_MASK) {
        case SC_PKCS15_TYPE_CERT:
            return &static_cast<sc_pkcs15_cert_info_t*>(obj.data)->id;
        case SC_PKCS15_TYPE_PRKEY:
        case SC_PKCS15_TYPE_PUBKEY:
            return &static_cast<sc_pkcs15_prkey_info_t*>(obj.data)->id;
        case SC_PKCS15_TYPE_AUTH:
            return &static_cast<sc_pkcs15_pin_info_t*>(obj.data)->auth_id;
    }
    return nullptr;
}

// Objects of the class whose id equals id, up to max; the count found.
int find_by_id(sc_pkcs15_card_t* p15, unsigned int type, const sc_pkcs15_id_t* id,
               sc_pkcs15_object_t** out, int max) {
    int found = 0;
    for (auto& h : state_of(p15)->objects) {
        // Checked before the write, so a max of 0 stores nothing.
        if (found >= max) break;
        if (!type_matches(type, h->obj.type)) continue;
        const sc_pkcs15_id_t* have = id_of(h->obj);
        if (have && sc_pkcs15_compare_id(have, id)) out[found++] = &h->obj;
    }
    return found;
}

bool bound(const sc_pkcs15_card_t* p15) {
    return p15 && p15->magic == SC_PKCS15_CARD_MAGIC;
}

int find_one(sc_pkcs15_card_t* p15, unsigned int type, const sc_pkcs15_id_t* id,
             sc_pkcs15_object_t** out) {
    if (!bound(p15) || !id) return SC_ERROR_INVALID_ARGUMENTS;
    sc_pkcs15_object_t* obj = nullptr;
    // class_error is asked only after a miss, so a match is returned even if another directory of
    // the class failed at bind.
    if (find_by_id(p15, type, id, &obj, 1) == 0) {
        // Not found in a directory that could not be read is not "no such object".
        const int e = class_error(p15, type);
        return e < 0 ? e : SC_ERROR_OBJECT_NOT_FOUND;
    }
    if (out) *out = obj;
    return SC_SUCCESS;
}

}  // namespace
}  // namespace cardlib

using namespace cardlib;

extern "C" int sc_pkcs15_get_objects(sc_pkcs15_card_t* p15card, unsigned int type,
                                     sc_pkcs15_object_t** array, int max) {
    if (!bound(p15card) || max < 0) return SC_ERROR_INVALID_ARGUMENTS;
    // A class whose directory could not be read is unknown, never an empty list.
    const int e = class_error(p15card, type);
    if (e < 0) return e;
    int found = 0;
    for (auto& h : state_of(p15card)->objects) {
        if (!type_matches(type, h->obj.type)) continue;
        // Without an array max is ignored and every match is counted: five matches with max 3 give
        // 5 for a null array and 3 otherwise.
        if (array && found >= max) break;
        if (array) array[found] = &h->obj;
        ++found;
    }
    return found;
}

extern "C" int sc_pkcs15_find_cert_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                         sc_pkcs15_object_t** out) {
    return find_one(p15card, SC_PKCS15_TYPE_CERT, id, out);
}

extern "C" int sc_pkcs15_find_pubkey_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                           sc_pkcs15_object_t** out) {
    return find_one(p15card, SC_PKCS15_TYPE_PUBKEY, id, out);
}

extern "C" int sc_pkcs15_find_pin_by_auth_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                             sc_pkcs15_object_t** out) {
    return find_one(p15card, SC_PKCS15_TYPE_AUTH, id, out);
}

extern "C" int sc_pkcs15_find_prkeys_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                           sc_pkcs15_object_t** out, int* count) {
    // On entry *count is the capacity of out, on return the number of matches, so it is 0 after a
    // miss.
    if (!bound(p15card) || !id || !out || !count || *count < 0) return SC_ERROR_INVALID_ARGUMENTS;
    *count = find_by_id(p15card, SC_PKCS15_TYPE_PRKEY, id, out, *count);
    if (*count > 0) return SC_SUCCESS;
    const int e = class_error(p15card, SC_PKCS15_TYPE_PRKEY);
    return e < 0 ? e : SC_ERROR_OBJECT_NOT_FOUND;
}

extern "C" int sc_pkcs15_compare_id(const sc_pkcs15_id_t* a, const sc_pkcs15_id_t* b) {
    // The length bound comes before memcmp, so an oversized len cannot make it read past value.
    // Two ids of length 0 compare equal.
    if (!a || !b || a->len != b->len || a->len > SC_MAX_ID_SIZE) return 0;
    return memcmp(a->value, b->value, a->len) == 0 ? 1 : 0;
}

extern "C" void sc_pkcs15_format_id(const char* str, sc_pkcs15_id_t* id) {
    if (!id) return;
    memset(id, 0, sizeof *id);
    int n = str ? cardlib_parse_hex(str, id->value, sizeof id->value) : -1;
    if (n < 0) {
        // The parser may have stored bytes before it met the bad character: 3Fzz would leave 3F
        // behind.
        memset(id, 0, sizeof *id);
        return;
    }
    id->len = static_cast<size_t>(n);
}
