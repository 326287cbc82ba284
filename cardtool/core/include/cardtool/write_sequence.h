// One card operation under the user PIN: every write of the tool (import, key match, deletion,
// update, check's Remove) begins with the same steps in the same order, each ending the
// operation when it fails: the card locked, the user PIN verified, lent to the card-init
// library's key cache, and the card-init library bound with the card's profile. The card stays
// locked until the end, so what the operation reads of the card holds for all its writes, and
// the PIN is verified once (again only when the card asks for it). Whatever ran, the end undoes
// it in reverse order and the PIN leaves the key cache, on every path.
#pragma once

#include <functional>
#include <string_view>

#include "cardlib/pkcs15init.h"
#include "secret/secret.h"

namespace cardtool {

class WriteSequence {
  public:
    // The steps of begin(), in their order.
    enum class Step { None, Lock, UserPin, Verify, Bind };
    // Who sends the commands under the PIN: the card-init library (it takes the PIN from the
    // key cache and needs the card's profile), or the operation itself (the check's removal of
    // a file, the key match's test signatures), which needs neither.
    enum class By { CardInit, Operation };

    // Borrows the binding and keeps a copy of the PIN (wiped at the end). Touches neither the
    // card nor the key cache.
    WriteSequence(sc_pkcs15_card_t* p15card, std::string_view pin);
    // Unbinds if bound, unlocks if this sequence locked, then empties the key cache
    // (sc_keycache_clear).
    ~WriteSequence();
    WriteSequence(const WriteSequence&) = delete;
    WriteSequence& operator=(const WriteSequence&) = delete;

    // Runs the steps, stopping at the first that fails: sc_lock (-1105 without a card); the
    // PIN object (the one given, else the user PIN by findUserPin: -1407, or the code of a PIN
    // directory that could not be read, when there is none); VERIFY with the PIN; and for the
    // card-init library the PIN into the key cache for the card's user PINs (putPinInKeyCache)
    // and sc_pkcs15init_bind with the profile "pkcs15". 0, or the failed step's code, with the
    // step in failedStep().
    int begin(By by = By::CardInit, sc_pkcs15_object_t* pinObject = nullptr);
    Step failedStep() const { return failed_; }
    // What the failed step was doing, for the windows' error texts ("locking card" ...).
    static const char* stepText(Step step);

    // A write the tool sends itself, outside the card-init library: when the card answers
    // that its security status is not satisfied (it no longer holds the PIN), the PIN is
    // verified again and the write runs once more.
    int write(const std::function<int()>& step);

    sc_profile* profile() const { return profile_; }
    // The PIN object verified, or null before begin() found one.
    sc_pkcs15_object_t* userPin() const { return userPin_; }

  private:
    int fail(Step step, int code);

    sc_pkcs15_card_t* p15card_;
    platform::Secret pin_;
    bool locked_ = false;
    Step failed_ = Step::None;
    sc_profile* profile_ = nullptr;
    sc_pkcs15_object_t* userPin_ = nullptr;
};

}  // namespace cardtool
