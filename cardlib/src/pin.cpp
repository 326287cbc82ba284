// VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER on a bound card's PINs.
#include <algorithm>
#include <initializer_list>

#include "cardlib/pin.h"
#include "internal.h"
#include "p15_state.h"

using namespace cardlib;

namespace {

sc_pkcs15_pin_info_t* pin_info(sc_pkcs15_object_t* obj) {
    if (!obj || (obj->type & SC_PKCS15_TYPE_CLASS_MASK) != SC_PKCS15_TYPE_AUTH || !obj->data)
        return nullptr;
    return static_cast<sc_pkcs15_pin_info_t*>(obj->data);
}

// The value as the card stores it, appended to out: padded to the stored length when the PIN
// asks for it. out only grows by its own means, which wipe what they leave.
int encode_value(const sc_pkcs15_pin_info_t& pin, const u8* value, size_t len, Secret& out) {
    if (!value && len) return SC_ERROR_INVALID_ARGUMENTS;
    const size_t max = pin.max_length ? pin.max_length : pin.stored_length;
    const bool pad = (pin.flags & SC_PKCS15_PIN_FLAG_NEEDS_PADDING) != 0;
    if (len < pin.min_length && !pad) return SC_ERROR_WRONG_LENGTH;
    if ((max && len > max) || len == 0) return SC_ERROR_WRONG_LENGTH;
    const size_t padded = pad ? (pin.stored_length ? pin.stored_length : max) : len;
    if (len > padded) return SC_ERROR_WRONG_LENGTH;
    const size_t start = out.size();
    out.reserve(start + padded);
    out.append(value, len);
    out.resize(start + padded, pin.pad_char);
    return SC_SUCCESS;
}

// P2 of the PIN commands: the reference, with bit 80 for a PIN of the DF it lives in.
uint8_t pin_p2(const sc_pkcs15_pin_info_t& pin) {
    const bool local = (pin.flags & SC_PKCS15_PIN_FLAG_LOCAL) || pin.path.len > 2;
    return static_cast<uint8_t>((pin.reference & 0x7F) | (local ? 0x80 : 0x00));
}

int select_pin_df(sc_pkcs15_card_t* p15, const sc_pkcs15_pin_info_t& pin) {
    if (pin.path.len == 0) return SC_SUCCESS;
    return select_df(p15->card, pin.path);
}

// The DF whose PIN it is, as the card keeps its verification: the MF for a global PIN.
sc_path_t verified_in(const sc_pkcs15_pin_info_t& pin) {
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    return pin_p2(pin) & 0x80 ? pin.path : mf;
}

bool usable(sc_pkcs15_card_t* p15) {
    return p15 && p15->magic == SC_PKCS15_CARD_MAGIC;
}

// The unblocking code's object, for its padding and counter; the PIN itself when unknown.
sc_pkcs15_pin_info_t* puk_of(sc_pkcs15_card_t* p15, sc_pkcs15_object_t* pin_obj,
                             sc_pkcs15_pin_info_t* pin) {
    sc_pkcs15_object_t* puk = nullptr;
    if (pin_obj->auth_id.len &&
        sc_pkcs15_find_pin_by_auth_id(p15, &pin_obj->auth_id, &puk) == SC_SUCCESS)
        return pin_info(puk);
    return pin;
}

// A value of a PIN command and the PIN object whose rules encode it.
struct PinValue {
    const sc_pkcs15_pin_info_t* rules;
    const u8* value;
    size_t len;
};

// The steps of VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER: the values encoded one
// after the other into one buffer (old||new, unblocking code||new), the PIN's DF selected, the
// command sent, and what the card says about the tries left recorded on `counted`.
int pin_command(sc_pkcs15_card_t* p15, sc_pkcs15_pin_info_t& pin, uint8_t ins,
                sc_pkcs15_pin_info_t* counted, std::initializer_list<PinValue> values) {
    Secret data;
    for (const PinValue& v : values) {
        const int r = encode_value(*v.rules, v.value, v.len, data);
        if (r < 0) return r;
    }
    int r = select_pin_df(p15, pin);
    if (r < 0) return r;
    Response resp;
    r = command(p15->card, build_secret_apdu(0x00, ins, 0x00, pin_p2(pin), data), resp);
    if ((resp.sw & 0xFFF0) == 0x63C0) counted->tries_left = resp.sw & 0x0F;
    if (resp.sw == 0x6983) counted->tries_left = 0;
    if (r == SC_SUCCESS) pin.tries_left = -1;  // reset by the card
    // A refused value may cost the PIN its verified state, whatever the command.
    if (r != SC_SUCCESS)
        note_unverified(p15->card, verified_in(pin), pin.reference);
    else if (ins == 0x20 && !data.empty())
        note_verified(p15->card, verified_in(pin), pin.reference);
    return r;
}

}  // namespace

namespace cardlib {

bool pin_verified_now(sc_card_t* card, const sc_pkcs15_pin_info_t& pin) {
    return known_verified(card, verified_in(pin), pin.reference);
}

}  // namespace cardlib

extern "C" int sc_pkcs15_verify_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj,
                                    const u8* value, size_t len) {
    auto* pin = pin_info(obj);
    if (!usable(p15card) || !pin) return SC_ERROR_INVALID_ARGUMENTS;
    return pin_command(p15card, *pin, 0x20, pin, {{pin, value, len}});
}

extern "C" int sc_pkcs15_change_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj,
                                    const u8* old_value, size_t old_len, const u8* new_value,
                                    size_t new_len) {
    auto* pin = pin_info(obj);
    if (!usable(p15card) || !pin) return SC_ERROR_INVALID_ARGUMENTS;
    return pin_command(p15card, *pin, 0x24, pin,
                       {{pin, old_value, old_len}, {pin, new_value, new_len}});
}

extern "C" int sc_pkcs15_unblock_pin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj,
                                     const u8* puk, size_t puk_len, const u8* new_value,
                                     size_t new_len) {
    auto* pin = pin_info(obj);
    if (!usable(p15card) || !pin) return SC_ERROR_INVALID_ARGUMENTS;
    sc_pkcs15_pin_info_t* puk_info = puk_of(p15card, obj, pin);
    return pin_command(p15card, *pin, 0x2C, puk_info,
                       {{puk_info, puk, puk_len}, {pin, new_value, new_len}});
}

extern "C" int sc_pkcs15_pin_status(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj) {
    auto* pin = pin_info(obj);
    if (!usable(p15card) || !pin) return SC_ERROR_INVALID_ARGUMENTS;
    // Verified under the lock held now: the card would answer so.
    if (pin_verified_now(p15card->card, *pin)) {
        pin->tries_left = -1;
        return SC_SUCCESS;
    }
    // VERIFY without a value: the card answers with the PIN's state and counts no try.
    return pin_command(p15card, *pin, 0x20, pin, {});
}
