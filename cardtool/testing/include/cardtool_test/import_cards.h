// The card for the import tests: keys waiting for their certificates, the keys' own halves for
// making certificates, and an outside CA that issued one card certificate.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <vector>

#include "simcard/card_model.h"

namespace import_test {

using Bytes = std::vector<unsigned char>;

// PIN 1234. Keys 45 (sign) and 46 (decrypt) with certificates issued by the card's CA; 47
// (sign) and 48 (decrypt) without certificates; 49 (sign) with a certificate issued by the
// outside CA, which is not on the card. Built once per program.
const simcard::CardModel& waitingKeysCard();

// The private halves of keys 47, 48 and 49 and the outside CA with its key.
EVP_PKEY* waitingSignKey();
EVP_PKEY* waitingDecryptKey();
EVP_PKEY* outsideCaKey();
X509* outsideCa();
// The card's own CA certificate (the subject of the card's CA).
X509* cardCa();

}  // namespace import_test
