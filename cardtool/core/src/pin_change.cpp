/*
 * Changes or unblocks the user PIN and turns the library's answer into an outcome for the dialog:
 * a result, a message, and which fields to clear. changeUnblock() checks the typed fields first,
 * so a typing error never reaches the card or costs a try. A passed check leads to the card call
 * for the chosen mode, and its return code picks the text. Tries are read from the PIN object
 * after the failed call.
 */
#include "cardtool/pin_change.h"

#include <cstdio>

#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_helpers.h"

namespace cardtool {
namespace {

constexpr size_t kMinPin = 4;
constexpr size_t kMaxPin = 8;
constexpr std::string_view kTooEasy[] = {"0000", "1111", "1234"};

// clearNew is set for faults of the new PIN itself; a field that is empty, too short, too long or
// not numeric stays for correction.
PinOutcome rejected(const char* message, bool clearNew = false) {
    PinOutcome o;
    o.result = kFieldsRejected;
    o.showMessage = true;
    o.message = message;
    o.clearNew = clearNew;
    return o;
}

PinOutcome succeeded(const char* message) {
    PinOutcome o;
    o.showMessage = true;
    o.message = message;
    o.clearFirst = o.clearNew = true;
    o.closeReadsClose = o.focusClose = true;
    return o;
}

// The code goes into both result and cardCode. The first field is cleared, while the new PIN and
// its confirmation stay for another attempt.
PinOutcome failed(int code, std::string message) {
    PinOutcome o;
    o.result = o.cardCode = code;
    o.showMessage = true;
    o.message = std::move(message);
    o.clearFirst = true;
    return o;
}

// The form must hold exactly one %d; a text over 99 characters would be cut, not overrun the
// buffer.
std::string triesText(const char* form, int tries) {
    char buf[100];
    std::snprintf(buf, sizeof buf, form, tries);
    return buf;
}

int triesLeft(const sc_pkcs15_object_t* obj) {
    const auto* info = obj ? static_cast<const sc_pkcs15_pin_info_t*>(obj->data) : nullptr;
    return info ? info->tries_left : -1;
}

// The object whose counter a wrong unblocking code lowers: the PIN's unblocking code (named by
// its authId), or the PIN itself when it names none. The library records the tries there.
const sc_pkcs15_object_t* unblockingCodeOf(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin) {
    sc_pkcs15_object_t* puk = nullptr;
    // When the lookup fails the PIN itself is returned, so the caller has an object to read a
    // counter from.
    if (pin->auth_id.len && sc_pkcs15_find_pin_by_auth_id(p15card, &pin->auth_id, &puk) == 0)
        return puk;
    return pin;
}

const u8* bytes(std::string_view s) {
    return reinterpret_cast<const u8*>(s.data());
}

}  // namespace

PinOutcome checkPinFields(std::string_view first, std::string_view newPin,
                          std::string_view confirm) {
    // The order decides the message: "12a" is reported as too short, not as containing a letter,
    // because lengths are checked before digits.
    if (first.empty() || newPin.empty() || confirm.empty())
        return rejected("Please fill in all fields");
    if (first.size() < kMinPin || newPin.size() < kMinPin || confirm.size() < kMinPin)
        return rejected("PIN or PUK too short");
    if (first.size() > kMaxPin || newPin.size() > kMaxPin || confirm.size() > kMaxPin)
        return rejected("PIN or PUK too long");
    if (hasNonDigit(first) || hasNonDigit(newPin) || hasNonDigit(confirm))
        return rejected("Only digits are allowed");
    if (newPin != confirm) return rejected("The new PINs are different", true);
    // The whole PIN is compared, so "1234" is refused while "12345" passes.
    for (auto easy : kTooEasy)
        if (newPin == easy) return rejected("New PIN too easy", true);
    return PinOutcome{};
}

PinOutcome changeUserPin(sc_pkcs15_card_t* p15card, std::string_view oldPin,
                         std::string_view newPin) {
    sc_pkcs15_object_t* pin = nullptr;
    if (findUserPin(p15card, &pin) < 0) {
        PinOutcome o;
        o.result = o.cardCode = SC_ERROR_OBJECT_NOT_FOUND;
        return o;
    }
    int r = sc_pkcs15_verify_pin(p15card, pin, bytes(oldPin), oldPin.size());
    // The change runs after the old PIN has been verified; r then holds the error of whichever
    // call failed, and the texts below serve both.
    if (r == 0)
        r = sc_pkcs15_change_pin(p15card, pin, bytes(oldPin), oldPin.size(), bytes(newPin),
                                 newPin.size());
    if (r == 0) return succeeded("PIN change successful");
    if (r == SC_ERROR_PIN_CODE_INCORRECT) {
        // Read after the failed call. With 0 left the text says the PIN is now blocked; with 2 it
        // reads "Wrong PIN (2 tries remaining)".
        const int tries = triesLeft(pin);
        return failed(r, tries == 0 ? std::string("Wrong PIN, PIN blocked")
                                    : triesText("Wrong PIN (%d tries remaining)\n", tries));
    }
    if (r == SC_ERROR_AUTH_METHOD_BLOCKED) return failed(r, "PIN blocked");
    return failed(r, changeUnblockErrorText("changing PIN", r));
}

PinOutcome unblockUserPin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin, std::string_view puk,
                          std::string_view newPin) {
    if (!p15card || !pin)
        return failed(SC_ERROR_OBJECT_NOT_FOUND,
                      changeUnblockErrorText("changing PIN", SC_ERROR_OBJECT_NOT_FOUND));
    const int r =
        sc_pkcs15_unblock_pin(p15card, pin, bytes(puk), puk.size(), bytes(newPin), newPin.size());
    if (r == 0) return succeeded("PIN unblock successful");
    if (r == SC_ERROR_PIN_CODE_INCORRECT)
        return failed(r, triesText("Wrong PUK (%d tries remaining)\n",
                                   triesLeft(unblockingCodeOf(p15card, pin))));
    if (r == SC_ERROR_AUTH_METHOD_BLOCKED) return failed(r, "PUK blocked");
    if (r == SC_ERROR_NOT_ALLOWED) {
        PinOutcome o = failed(r, "Card not blocked\n");
        // A PIN that was not blocked is no failure for the dialog: result becomes 0 and the button
        // reads close, while cardCode keeps the card's answer.
        o.result = 0;
        o.closeReadsClose = true;
        return o;
    }
    return failed(r, changeUnblockErrorText("changing PIN", r));
}

PinOutcome changeUnblock(PinMode mode, sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin,
                         std::string_view first, std::string_view newPin,
                         std::string_view confirm) {
    PinOutcome checked = checkPinFields(first, newPin, confirm);
    if (checked.result != 0) return checked;
    // The pin argument matters for unblocking alone; a change looks up the user PIN on the card
    // itself.
    return mode == PinMode::Change ? changeUserPin(p15card, first, newPin)
                                   : unblockUserPin(p15card, pin, first, newPin);
}

}  // namespace cardtool
