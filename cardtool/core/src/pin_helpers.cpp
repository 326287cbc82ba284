/*
 * Finds the user PIN among a card's authentication objects, puts a typed PIN into the key cache
 * under the card's root path, and tests text for characters other than digits.
 */
#include "cardtool/pin_helpers.h"

#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pin.h"
#include "user_pin_rule.h"

namespace cardtool {

int findUserPin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t** pin) {
    // Cleared first, so that no stale object remains when the search fails.
    if (pin) *pin = nullptr;
    sc_pkcs15_object_t* objs[5] = {};
    const int n = p15card ? sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_AUTH, objs, 5) : 0;
    // The second bound keeps the loop inside the array whatever count comes back; a negative count
    // skips it.
    for (int i = 0; i < n && i < 5; ++i) {
        if (!isUserPin(objs[i])) continue;
        if (pin) *pin = objs[i];
        return 1;
    }
    return SC_ERROR_OBJECT_NOT_FOUND;
}

void putPinInKeyCache(sc_pkcs15_card_t* p15card, const char* pin) {
    if (!p15card || !pin) return;
    sc_pkcs15_object_t* objs[2] = {};
    const int n = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_AUTH_PIN, objs, 2);
    sc_path_t path;
    sc_format_path("3F00", &path);
    for (int i = 0; i < n && i < 2; ++i) {
        const auto* info = static_cast<const sc_pkcs15_pin_info_t*>(objs[i]->data);
        if (!info || (info->flags & SC_PKCS15_PIN_FLAG_SO_PIN)) continue;
        sc_keycache_put_pin(&path, info->reference, reinterpret_cast<const u8*>(pin));
    }
}

// Empty text gives false, so callers test for that separately.
bool hasNonDigit(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return true;
    return false;
}

}  // namespace cardtool
