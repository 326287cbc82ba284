// One write sequence on a bound card: the PIN into the key cache, the card locked, the card-init
// library bound. Whatever the outcome, the end undoes them in reverse order and the PIN leaves
// the key cache.
#pragma once

#include <string_view>

#include "cardlib/pkcs15init.h"

namespace cardtool {

class WriteSequence {
  public:
    // Puts the PIN into the key cache (putPinInKeyCache) for the card's user PINs.
    WriteSequence(sc_pkcs15_card_t* p15card, std::string_view pin);
    // Unbinds if bound, unlocks if locked, then empties the key cache (sc_keycache_clear).
    ~WriteSequence();
    WriteSequence(const WriteSequence&) = delete;
    WriteSequence& operator=(const WriteSequence&) = delete;

    // sc_lock; its result (-1105 without a card).
    int lock();
    // sc_pkcs15init_bind with the profile "pkcs15" and no option; its result.
    int bind();
    sc_profile* profile() const { return profile_; }

  private:
    sc_pkcs15_card_t* p15card_;
    bool locked_ = false;
    sc_profile* profile_ = nullptr;
};

}  // namespace cardtool
