// The card for the key deletion and certificate update tests: keys with every kind of chain,
// the keys kept so that tests can make renewed certificates.
#pragma once

#include <map>
#include <string>

#include "simcard/card_model.h"
#include "simcard/certificates.h"
#include "simcard/rsa_key.h"

namespace cardtool_test {

struct ChainCard {
    simcard::CardModel model;
    // The keys by label (user keys) or common name (CAs), and the CA certificates.
    std::map<std::string, simcard::RsaKey> keys;
    std::map<std::string, simcard::Certificate> cas;
};

// PIN 1234. Keys, each with the identifier given:
//   45 "Lonely key"      issued by "Lonely Root", which issued nothing else
//   46 "Shared key A"    issued by "Shared Root"
//   47 "Shared key B"    issued by "Shared Root"
//   48 "Self-signed key" a self-signed user certificate
//   49 "Bare key"        no certificate
//   4A "Deep key"        issued by "Deep CA", issued by "Deep Root" (which issued nothing else)
//   4B "Looped key"      issued by "Loop CA", which "Looped key" issued
//   4C "Issuing key"     a self-signed certificate that issued 4D's
//   4D "Issued key"      issued by the certificate of key 4C
// CA certificates after the users: the roots and CAs named above.
const ChainCard& chainCard();

}  // namespace cardtool_test
