// readCard's listing of a bound card: certificates (CA first), then the PIN state.
#include "cardtool/card_listing.h"

#include <cstdio>
#include <cstring>

#include "cardlib/errors.h"
#include "cardlib/pkcs15.h"
#include "cardtool/error_texts.h"
#include "card_objects.h"
#include "list_card.h"
#include "user_pin_rule.h"

namespace cardtool {

const char* CertItem::typeText() const {
    return authority ? "CA cert" : "User cert";
}

std::string CertItem::idHex() const {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Two digits for each byte, high half first: the bytes 45 0A give "450A". An empty identifier
    // gives an empty text.
    for (size_t i = 0; i < id.len && i < SC_MAX_ID_SIZE; ++i) {
        out += kHex[id.value[i] >> 4];
        out += kHex[id.value[i] & 0x0F];
    }
    return out;
}

namespace {

// A label that fills its whole array has no terminating NUL, so the length is bounded by the
// array.
std::string labelOf(const sc_pkcs15_object_t* obj) {
    return std::string(obj->label, strnlen(obj->label, sizeof obj->label));
}

CertItem itemOf(const sc_pkcs15_object_t* obj) {
    CertItem item;
    item.label = labelOf(obj);
    const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
    if (info) {
        item.authority = info->authority != 0;
        item.id = info->id;
        // Clamped here so that later loops over the identifier stay inside its array.
        if (item.id.len > SC_MAX_ID_SIZE) item.id.len = SC_MAX_ID_SIZE;
    }
    return item;
}

// A failure goes into certListCode and not into code, so listCard carries on with the PINs.
void listCertificates(sc_pkcs15_card_t* p15card, CardListing& l) {
    const CardObjects certs = cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509);
    const int n = certs.code;
    if (n < 0) {
        l.certListCode = n;
        l.output.show(Show::Replace, mainWindowErrorText("listing the certificates", n));
        return;
    }
    if (n == 0) {
        l.output.show(Show::Append, "No certificates found on the card\n");
        return;
    }
    // Two passes over one list, CA certificates first; the card's order holds within each group.
    // User A, CA B, user C come out as B, A, C.
    for (bool authority : {true, false})
        for (const sc_pkcs15_object_t* obj : certs.objects) {
            CertItem item = itemOf(obj);
            if (item.authority == authority) l.items.push_back(std::move(item));
        }
    char text[100];
    std::snprintf(text, sizeof text, "%d certificate%s were found on the card\n", n,
                  n == 1 ? "" : "s");
    l.output.show(Show::Append, text);
}

}  // namespace

CardListing listCard(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t** userPin) {
    CardListing l;
    *userPin = nullptr;
    listCertificates(p15card, l);
    const CardObjects pins = cardObjects(p15card, SC_PKCS15_TYPE_AUTH_PIN);
    const int n = pins.code;
    if (n < 0) {
        l.code = n;
        // Appended, because the output already holds the text about the certificates.
        l.output.show(Show::Append, mainWindowErrorText("listing the PINs", n));
        return l;
    }
    l.pinCount = n;
    if (n == 0) {
        // Zero PINs become a negative code, so that a caller testing for code below 0 sees a card
        // without a usable PIN. The certificates listed before stay in the items.
        l.code = SC_ERROR_OBJECT_NOT_FOUND;
        l.output.show(Show::Append, "No PINs found on the card\n");
        return l;
    }
    for (sc_pkcs15_object_t* pin : pins.objects) {
        if (!isUserPin(pin)) continue;
        *userPin = pin;
        // The count covers all PIN objects, not just user PINs: an SO PIN followed by a user PIN
        // gives 2. The first user PIN ends the search.
        l.code = n;
        l.enablePinChange = true;
        l.userPinFound = true;
        l.userPinLabel = labelOf(pin);
        l.userPinTriesLeft = static_cast<const sc_pkcs15_pin_info_t*>(pin->data)->tries_left;
        return l;
    }
    l.code = SC_ERROR_OBJECT_NOT_FOUND;
    l.output.show(Show::Append, "No User PIN found on the card\n");
    return l;
}

}  // namespace cardtool
