/*
 * Works out the shortest and longest PIN that a card's PIN object allows and tests a length
 * against them; a missing object or missing data gives 0 for both, and a maximum of 0 means no
 * upper limit.
 */
#include "pin_rules.h"

namespace vxp11 {

const sc_pkcs15_pin_info_t* pinInfo(const sc_pkcs15_object_t* pin) {
    return pin ? static_cast<const sc_pkcs15_pin_info_t*>(pin->data) : nullptr;
}

CK_ULONG pinMinLength(const sc_pkcs15_object_t* pin) {
    const auto* info = pinInfo(pin);
    return info ? info->min_length : 0;
}

CK_ULONG pinMaxLength(const sc_pkcs15_object_t* pin) {
    const auto* info = pinInfo(pin);
    if (!info) return 0;
    CK_ULONG max = info->max_length ? info->max_length : info->stored_length;
    // A padded PIN must fit its stored length.
    if ((info->flags & SC_PKCS15_PIN_FLAG_NEEDS_PADDING) && info->stored_length &&
        info->stored_length < max)
        max = info->stored_length;
    return max;
}

// An empty PIN never fits, even with no minimum stated.
bool pinLengthFits(const sc_pkcs15_object_t* pin, CK_ULONG length) {
    const CK_ULONG max = pinMaxLength(pin);
    return length > 0 && length >= pinMinLength(pin) && (max == 0 || length <= max);
}

}  // namespace vxp11
