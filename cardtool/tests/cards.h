// Virtual cards for the card tool's tests, each built once per test program (key generation
// is slow), and the temporary environment the platform layer uses.
#pragma once

#include <filesystem>

#include "simcard/card_model.h"

namespace cardtool_test {

// Two 1024-bit keys with their certificates and one CA (three certificates, users first in
// the directory), PIN 1234 (3 tries), unblocking code 12345678 (10 tries).
const simcard::CardModel& demoCard();
// Only the CA certificate: one certificate.
const simcard::CardModel& oneCertCard();
// No certificate at all.
const simcard::CardModel& noCertCard();
// Eight user certificates and one CA.
const simcard::CardModel& eightCertCard();
// demoCard whose AODF lists only an administrator (SO) PIN.
simcard::CardModel soPinOnlyCard();
// One CA certificate; the AODF lists an administrator (SO) PIN (reference 3) before the user
// PIN (1) and its unblocking code (2).
const simcard::CardModel& soPinFirstCard();
// demoCard whose AODF lists the unblocking code before the user PIN.
simcard::CardModel unblockingFirstCard();
// demoCard whose first certificate's label holds an escape sequence and a byte that is not
// UTF-8: "Bad\x1b[31m\xff label".
simcard::CardModel oddLabelCard();
// demoCard's keys and CA plus a self-signed CA certificate with an EC key, which
// registration cannot take a key hint from (one error).
const simcard::CardModel& ecCaCard();
// demoCard with the PIN tries and PUK tries given.
simcard::CardModel cardWithTries(int pinTries, int pukTries);

// One temporary environment per program (testing/temp_environment.h, removed at exit): the
// platform's registry, drives, system folder and HOME there, real readers off.
const std::filesystem::path& tempRoot();

// The kit's opensc.conf and card profile installed under tempRoot() and named by "ConfigFile",
// as the installer leaves them, so that card-init writes find the profile; and taken away again.
void installCardProfile();
void removeCardProfile();

}  // namespace cardtool_test
