#include "cardtool/write_sequence.h"

#include "cardlib/card.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardtool/pin_helpers.h"

namespace cardtool {

WriteSequence::WriteSequence(sc_pkcs15_card_t* p15card, std::string_view pin)
    : p15card_(p15card), pin_(pin) {}

WriteSequence::~WriteSequence() {
    if (profile_) sc_pkcs15init_unbind(profile_);
    if (locked_) sc_unlock(p15card_->card);
    sc_keycache_clear();
}

int WriteSequence::verifyPin() {
    const int r = findUserPin(p15card_, &userPin_);
    return r < 0 ? r : verifyPin(userPin_);
}

int WriteSequence::verifyPin(sc_pkcs15_object_t* pinObject) {
    return sc_pkcs15_verify_pin(p15card_, pinObject, pin_.data(), pin_.size());
}

void WriteSequence::cachePin() {
    // The library takes a terminated text; the cache wipes its own copy.
    putPinInKeyCache(p15card_, pin_.c_str());
}

int WriteSequence::lock() {
    if (!p15card_ || !p15card_->card) return SC_ERROR_CARD_REMOVED;
    const int r = sc_lock(p15card_->card);
    locked_ = r == 0;
    return r;
}

int WriteSequence::bind() {
    if (!p15card_ || !p15card_->card) return SC_ERROR_CARD_REMOVED;
    sc_profile* profile = nullptr;
    const int r = sc_pkcs15init_bind(p15card_->card, "pkcs15", nullptr, &profile);
    if (r == 0) profile_ = profile;
    return r;
}

}  // namespace cardtool
