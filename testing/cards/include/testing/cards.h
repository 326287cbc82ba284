// Virtual cards that the tests of several folders start from, and the cards the benches
// measure. The tests' cards are built once per program (key generation is slow): copy the
// model for each use.
#pragma once

#include <vector>

#include "simcard/personalize.h"

namespace vxtest {

// The profile's user keys replaced by `count` keys of `bits` bits, signing and decrypting in
// turn, labelled "Signature key", "Encryption key", "Key 3", "Key 4" ...
simcard::CardProfile withUserKeys(simcard::CardProfile profile, int count, unsigned bits);

// What sets a test card apart from the usual one. A test card has 1024-bit keys and CAs (quick
// to make), PIN 1234 (3 tries) and unblocking code 12345678 (10 tries).
struct TestCardOptions {
    // One user key per use, in order, each with its certificate.
    std::vector<simcard::KeyUse> keys = {simcard::KeyUse::Sign, simcard::KeyUse::Decrypt};
    // The keys labelled "Signature key", "Encryption key", "Key 3" ...; false: the labels
    // personalisation gives, "Key 1", "Key 2" ...
    bool labelled = true;
    // The generated chain: a root, then intermediates; the last one issues the users'.
    int caCount = 1;
    simcard::Bytes serial = {1, 2, 3, 4, 5, 6};
};

// A test card's profile. What the options leave out (PIN variants, labels, directory padding,
// given keys and certificates) a test sets on the profile it gets.
simcard::CardProfile testProfile(const TestCardOptions& options = {});

// The profile of a card as it is issued: the demo profile (2048-bit keys and CA) with `userKeys`
// keys labelled as withUserKeys labels them. Slow to build: for the benches, and the few tests
// that need the real key size.
simcard::CardProfile issuedProfile(int userKeys = 2);

// The tests' cards, made from testProfile: serial 01 02 03 04 05 06, one CA.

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

// The benches' cards: issuedProfile(userKeys), built on each call.
simcard::CardModel issuedCard(int userKeys);

}  // namespace vxtest
