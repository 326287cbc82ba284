/*
 * Fills a CardFacts from a bound card: label and serial first, then the list of certificate
 * objects, the PINs, and last each certificate's content. A failure to list the certificates ends
 * the run with the library's code, while a single unreadable certificate only raises a counter.
 * Texts and bytes are copied into the result, so it does not point into the library's structures.
 */
#include "registration/card_facts_pkcs15.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vaultix::registration {

namespace {

// A label field of the library, bounded even when it lacks its terminator.
std::string labelOf(const char* field, size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}

// A negative count skips the loop and leaves pins empty; tokenName then uses the card label alone.
void readPins(sc_pkcs15_card_t* p15card, CardFacts& out) {
    sc_pkcs15_object_t* objects[kMaxAuthObjects] = {};
    const int count = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_AUTH, objects, kMaxAuthObjects);
    for (int i = 0; i < count; ++i) {
        const auto* info = static_cast<const sc_pkcs15_pin_info_t*>(objects[i]->data);
        out.pins.push_back({labelOf(objects[i]->label, sizeof objects[i]->label),
                            info != nullptr ? info->flags : 0});
    }
}

}  // namespace

int readCardFacts(sc_pkcs15_card_t* p15card, CardFacts& out) {
    out = CardFacts{};
    out.label = labelOf(p15card->label, sizeof p15card->label);
    out.serial = labelOf(p15card->serial_number, sizeof p15card->serial_number);
    // Counted first, then fetched: every certificate is registered, however many.
    int count = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_CERT_X509, nullptr, 0);
    if (count < 0) return count;
    std::vector<sc_pkcs15_object_t*> objects(static_cast<size_t>(count));
    if (count > 0) {
        count = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_CERT_X509, objects.data(), count);
        if (count < 0) return count;
        // The list can only shrink here: 3 counted but 2 fetched leaves 2, so no unfilled null
        // slot reaches the loop below.
        objects.resize(static_cast<size_t>(std::min<int>(count, static_cast<int>(objects.size()))));
    }
    readPins(p15card, out);
    for (size_t i = 0; i < objects.size(); ++i) {
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(objects[i]->data);
        sc_pkcs15_cert_t* cert = nullptr;
        if (info == nullptr || sc_pkcs15_read_certificate(p15card, info, &cert) != 0) {
            ++out.unreadable;
            continue;
        }
        CertFacts facts;
        facts.der.assign(cert->data, cert->data + cert->data_len);
        facts.authority = info->authority != 0;
        // A length larger than the array gives an empty ID instead of a read past its end.
        const size_t idLength = info->id.len <= sizeof info->id.value ? info->id.len : 0;
        facts.id.assign(info->id.value, info->id.value + idLength);
        facts.label = labelOf(objects[i]->label, sizeof objects[i]->label);
        // Freed only now, because the DER had to be copied out of it first.
        sc_pkcs15_free_certificate(cert);
        out.certificates.push_back(std::move(facts));
    }
    return 0;
}

}  // namespace vaultix::registration
