// CardFacts from a bound card, through the card library.
#pragma once

#include "cardlib/pkcs15.h"
#include "registration/card_facts.h"

namespace vaultix::registration {

constexpr int kMaxAuthObjects = 5;

// The card's label and serial, up to 5 authentication objects and every X.509 certificate
// that can be read (one that cannot is left out and counted in unreadable). Returns 0, or the
// negative code of listing the certificates (the caller shows it as "listing the
// certificates").
int readCardFacts(sc_pkcs15_card_t* p15card, CardFacts& out);

}  // namespace vaultix::registration
