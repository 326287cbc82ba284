/*
 * Brings a card into a state where it can be written and takes it back afterwards. begin() locks
 * the card, finds and verifies the user PIN and, unless called with By::Operation, caches the PIN
 * and binds the profile. Steps then go through write(), and the destructor undoes as much as
 * begin() reached, so the object must live until the last write.
 */
#include "cardtool/write_sequence.h"

#include "cardlib/card.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardtool/pin_helpers.h"

namespace cardtool {
namespace {

struct StepText {
    WriteSequence::Step step;
    const char* text;
};

constexpr StepText kStepTexts[] = {
    {WriteSequence::Step::Lock, "locking card"},
    {WriteSequence::Step::UserPin, "finding the user PIN"},
    {WriteSequence::Step::Verify, "verifying the PIN code"},
    {WriteSequence::Step::Bind, "binding card"},
};

}  // namespace

WriteSequence::WriteSequence(sc_pkcs15_card_t* p15card, std::string_view pin)
    : p15card_(p15card), pin_(pin) {}

WriteSequence::~WriteSequence() {
    // The profile is released while the card is still locked. The cache is cleared even after a
    // failed begin(), so no PIN stays behind.
    if (profile_) sc_pkcs15init_unbind(profile_);
    if (locked_) sc_unlock(p15card_->card);
    sc_keycache_clear();
}

const char* WriteSequence::stepText(Step step) {
    for (const StepText& s : kStepTexts)
        if (s.step == step) return s.text;
    return "writing";
}

int WriteSequence::fail(Step step, int code) {
    // Remembered so that the failed step can be named next to its code.
    failed_ = step;
    return code;
}

int WriteSequence::begin(By by, sc_pkcs15_object_t* pinObject) {
    if (!p15card_ || !p15card_->card) return fail(Step::Lock, SC_ERROR_CARD_REMOVED);
    int r = sc_lock(p15card_->card);
    if (r != 0) return fail(Step::Lock, r);
    locked_ = true;
    userPin_ = pinObject;
    if (!userPin_ && (r = findUserPin(p15card_, &userPin_)) < 0) {
        // A PIN directory that could not be read says why better than "not found".
        const int listed = sc_pkcs15_get_objects(p15card_, SC_PKCS15_TYPE_AUTH, nullptr, 0);
        return fail(Step::UserPin, listed < 0 ? listed : r);
    }
    r = sc_pkcs15_verify_pin(p15card_, userPin_, pin_.data(), pin_.size());
    if (r < 0) return fail(Step::Verify, r);
    if (by == By::Operation) return 0;
    // The card-init library takes a terminated text; the cache wipes its own copy.
    putPinInKeyCache(p15card_, pin_.c_str());
    sc_profile* profile = nullptr;
    r = sc_pkcs15init_bind(p15card_->card, "pkcs15", nullptr, &profile);
    if (r != 0) return fail(Step::Bind, r);
    profile_ = profile;
    return 0;
}

int WriteSequence::write(const std::function<int()>& step) {
    const int r = step();
    // A refusal for missing rights gets one new PIN verification and one repeat, so a step must
    // bear being called twice. Without a user PIN, or on another error, the first result stands.
    if (r != SC_ERROR_SECURITY_STATUS_NOT_SATISFIED || !userPin_) return r;
    const int verified = sc_pkcs15_verify_pin(p15card_, userPin_, pin_.data(), pin_.size());
    return verified < 0 ? verified : step();
}

}  // namespace cardtool
