// PIN helpers shared by the windows: the user PIN lookup, the key cache and the digit test.
#pragma once

#include <string_view>

#include "cardlib/pkcs15.h"

namespace cardtool {

// The first of up to 5 authentication objects whose flags have neither the unblocking bit
// 0x40 nor the SO bit 0x80. Returns 1 and sets *pin (its data is the sc_pkcs15_pin_info_t),
// or -1407 and sets *pin to null. The object belongs to the binding.
int findUserPin(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t** pin);

// Puts the PIN text into the library's key cache (path 3F00) for each of up to 2 PIN objects
// that is not an SO PIN, so that later writes can use it. The text is not kept here.
void putPinInKeyCache(sc_pkcs15_card_t* p15card, const char* pin);

// True when the text holds any character outside '0'..'9' (an embedded NUL counts as one);
// an empty text gives false.
bool hasNonDigit(std::string_view text);

}  // namespace cardtool
