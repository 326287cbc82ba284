// Virtual cards that the tests of several folders start from, and the cards the benches
// measure. The tests' cards are built once per program (key generation is slow): copy the
// model for each use.
#pragma once

#include "simcard/personalize.h"

namespace vxtest {

// The profile's user keys replaced by `count` keys of `bits` bits, signing and decrypting in
// turn, labelled "Signature key", "Encryption key", "Key 3", "Key 4" ...
simcard::CardProfile withUserKeys(simcard::CardProfile profile, int count, unsigned bits);

// The tests' cards: 1024-bit keys (quick to make), serial 01 02 03 04 05 06, one CA, PIN 1234
// (3 tries) and unblocking code 12345678 (10 tries).

// "Signature key" and "Encryption key" with their certificates and the CA: three
// certificates, the users' first in the directory.
const simcard::CardModel& demoCard();
// Only the CA certificate: one certificate.
const simcard::CardModel& oneCertCard();
// No certificate at all.
const simcard::CardModel& noCertCard();
// Eight user certificates and the CA.
const simcard::CardModel& eightCertCard();
// Only the CA certificate, and an AODF that lists only an administrator (SO) PIN.
const simcard::CardModel& soPinOnlyCard();
// Only the CA certificate; the AODF lists an administrator (SO) PIN (reference 3) before the
// user PIN (1) and its unblocking code (2).
const simcard::CardModel& soPinFirstCard();
// demoCard whose AODF lists the unblocking code before the user PIN.
simcard::CardModel unblockingFirstCard();
// demoCard whose first certificate's label holds an escape sequence and a byte that is not
// UTF-8: "Bad\x1b[31m\xff label".
simcard::CardModel oddLabelCard();
// demoCard's keys and CA plus a self-signed CA certificate with an EC key.
const simcard::CardModel& ecCaCard();
// demoCard with the PIN tries and PUK tries given.
simcard::CardModel cardWithTries(int pinTries, int pukTries);

// The benches' cards: the demo profile (2048-bit keys, as cards are issued) with `userKeys`
// keys; built on each call.
simcard::CardModel issuedCard(int userKeys);

}  // namespace vxtest
