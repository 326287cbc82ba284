// One card operation under the user PIN: the steps a write takes, each run by the caller in its
// order and each ending the operation when it fails. Whatever ran, the end undoes it in reverse
// order and the PIN leaves the key cache, on every path.
#pragma once

#include <string_view>

#include "cardlib/pkcs15init.h"
#include "secret/secret.h"

namespace cardtool {

class WriteSequence {
  public:
    // Borrows the binding and keeps a copy of the PIN (wiped at the end). Touches neither the
    // card nor the key cache.
    WriteSequence(sc_pkcs15_card_t* p15card, std::string_view pin);
    // Unbinds if bound, unlocks if this sequence locked, then empties the key cache
    // (sc_keycache_clear).
    ~WriteSequence();
    WriteSequence(const WriteSequence&) = delete;
    WriteSequence& operator=(const WriteSequence&) = delete;

    // Verifies the PIN against the user PIN (findUserPin): -1407 when the card has none, else
    // the card's answer. The PIN object found stays available through userPin().
    int verifyPin();
    // Verifies the PIN against the given PIN object; the card's answer.
    int verifyPin(sc_pkcs15_object_t* pinObject);
    // Lends the PIN to the card-init library: into the key cache for the card's user PINs
    // (putPinInKeyCache).
    void cachePin();
    // sc_lock; its result (-1105 without a card). A caller that holds the lock already skips it.
    int lock();
    // sc_pkcs15init_bind with the profile "pkcs15" and no option; its result.
    int bind();

    sc_profile* profile() const { return profile_; }
    // The PIN object verifyPin() found, or null.
    sc_pkcs15_object_t* userPin() const { return userPin_; }

  private:
    sc_pkcs15_card_t* p15card_;
    platform::Secret pin_;
    bool locked_ = false;
    sc_profile* profile_ = nullptr;
    sc_pkcs15_object_t* userPin_ = nullptr;
};

}  // namespace cardtool
