// Writing an imported key and its certificates to the card, and the duplicate test.
#pragma once

#include <string_view>

#include "cardlib/pkcs15init.h"

namespace cardtool {

// True when one of the card's first 20 X.509 certificates has exactly the record's DER. A
// failed listing gives false; a certificate that cannot be read is passed over.
bool isCertOnCard(sc_pkcs15_card_t* p15card, const sc_pkcs15init_certargs_t* cert);

// Writes the key (may be null: a certificate file) and the null-terminated list: entry 0
// always, later entries only when not on the card yet. Entry 0 takes the key's identifier, or
// `matched` without a key (empty: the library chooses). One write sequence (WriteSequence): the
// user PIN (found by findUserPin) is verified and lent to the key cache for the writes; the
// cache is emptied again on every path. Stops at the first failed step: the lock, no user PIN
// (-1407), the PIN, the profile (-20001 when there is none), the certificate already on the
// card (-19007), the card's checks, the key (-19007 when a key with its identifier is on the
// card), a certificate. Non-negative on success.
int storeKeyAndCerts(sc_pkcs15_card_t* p15card, sc_pkcs15init_prkeyargs_t* key,
                     sc_pkcs15init_certargs_t** list, const sc_pkcs15_id_t* matched,
                     std::string_view pin);

}  // namespace cardtool
