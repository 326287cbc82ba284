// The listing part of readCard, after the presence check.
#pragma once

#include "cardlib/pkcs15.h"
#include "cardtool/card_listing.h"

namespace cardtool {

// Certificates (CA items first) and the PIN state of the binding, with the texts the main
// window shows. Sets *userPin to the user PIN object (the rule of findUserPin) or null.
CardListing listCard(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t** userPin);

}  // namespace cardtool
