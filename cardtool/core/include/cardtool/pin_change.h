// The PIN change and unblock of ChangeUnblockDialog: the field checks and the card operations,
// each giving the message and what the dialog does with its fields and buttons.
#pragma once

#include <string>
#include <string_view>

#include "cardlib/pkcs15.h"
#include "cardtool/pin_field.h"

namespace cardtool {

enum class PinMode { Unblock = 0, Change = 1 };

struct PinOutcome {
    // 0 for success (and for "Card not blocked"), else a negative code; kFieldsRejected when a
    // field check failed and the card was not touched.
    int result = 0;
    // The card's own code (-1209 for "Card not blocked"); 0 after success or a field check.
    int cardCode = 0;
    bool showMessage = false;
    std::string message;           // for the output line (the previous message is replaced)
    bool clearFirst = false;       // firstPinLineEdit
    bool clearNew = false;         // newPinLineEdit and confPinLineEdit
    bool closeReadsClose = false;  // the close button becomes "&Close"
    bool focusClose = false;       // ... and takes the focus
};

// The checks in their order: all filled, each at least 4, each at most 8, digits only, new
// PINs equal, new PIN not "0000", "1111" or "1234". result 0 when every check passes.
PinOutcome checkPinFields(std::string_view first, std::string_view newPin,
                          std::string_view confirm);

// changeUserPin: the user PIN found by findUserPin (not a given object); verify the old PIN,
// then change it. No user PIN: -1407 without a message.
PinOutcome changeUserPin(sc_pkcs15_card_t* p15card, std::string_view oldPin,
                         std::string_view newPin);
// unblockUserPin on the given PIN object. A wrong code reports the unblocking code's own
// tries left.
PinOutcome unblockUserPin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin, std::string_view puk,
                          std::string_view newPin);

// changeUnblockCalled: the checks, then the operation of the mode.
PinOutcome changeUnblock(PinMode mode, sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* pin,
                         std::string_view first, std::string_view newPin, std::string_view confirm);

}  // namespace cardtool
