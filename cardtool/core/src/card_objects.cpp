/*
 * Collects objects from the binding into vectors, and offers small helpers for comparing keys and
 * printing identifiers. fileEntries is built on cardObjects, one call for each class. The pointers
 * belong to the binding, so a collected list must not be used after the unbind.
 */
#include "card_objects.h"

#include <algorithm>

#include "cardlib/errors.h"

namespace cardtool {

CardObjects cardObjects(sc_pkcs15_card_t* p15card, unsigned int type) {
    CardObjects c;
    if (!p15card) {
        c.code = SC_ERROR_CARD_REMOVED;
        return c;
    }
    // Counted first, then fetched: nothing changes the binding in between.
    const int n = sc_pkcs15_get_objects(p15card, type, nullptr, 0);
    if (n <= 0) {
        c.code = n;
        return c;
    }
    c.objects.resize(static_cast<size_t>(n));
    c.code = sc_pkcs15_get_objects(p15card, type, c.objects.data(), n);
    // The second call may fail or return fewer: with n = 3 and a negative code no pointers remain,
    // and the code is kept.
    c.objects.resize(static_cast<size_t>(std::clamp(c.code, 0, n)));
    return c;
}

CardObjects fileEntries(sc_pkcs15_card_t* p15card) {
    static constexpr unsigned kTypes[] = {SC_PKCS15_TYPE_PRKEY, SC_PKCS15_TYPE_PUBKEY,
                                          SC_PKCS15_TYPE_CERT_X509, SC_PKCS15_TYPE_DATA_OBJECT};
    CardObjects all;
    for (unsigned type : kTypes) {
        const CardObjects listed = cardObjects(p15card, type);
        // Later classes are still collected after a failure, so a negative code can come with a
        // partly filled list.
        if (listed.code < 0 && all.code >= 0) all.code = listed.code;
        all.objects.insert(all.objects.end(), listed.objects.begin(), listed.objects.end());
    }
    if (all.code >= 0) all.code = static_cast<int>(all.objects.size());
    return all;
}

bool isSplitPair(const sc_pkcs15_object_t* a, const sc_pkcs15_object_t* b) {
    const auto* ka = static_cast<const sc_pkcs15_prkey_info_t*>(a->data);
    const auto* kb = static_cast<const sc_pkcs15_prkey_info_t*>(b->data);
    // Usages 4 and 2 share no bit and pass; 6 and 2 share one and fail. A usage of 0 would overlap
    // with nothing, so it is excluded explicitly.
    return ka->modulus_length == kb->modulus_length && (ka->usage & kb->usage) == 0 && ka->usage &&
           kb->usage;
}

std::string idText(const sc_pkcs15_id_t* id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; id && i < id->len && i < SC_MAX_ID_SIZE; ++i) {
        out += kHex[id->value[i] >> 4];
        out += kHex[id->value[i] & 0x0F];
    }
    return out;
}

}  // namespace cardtool
