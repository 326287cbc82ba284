/*
 * Checks a typed PIN and returns the text for the first fault found, or null for 4 to 8 digits.
 */
#include "cardtool/pin_field.h"

#include "cardtool/pin_helpers.h"

namespace cardtool {

const char* pinFieldError(std::string_view pin) {
    if (pin.empty()) return "Please enter your card's PIN code first\n";
    if (pin.size() < 4) return "PIN code too short\n";
    if (pin.size() > 8) return "PIN code too long\n";
    if (hasNonDigit(pin)) return "PIN code should consist of only digits\n";
    return nullptr;
}

}  // namespace cardtool
