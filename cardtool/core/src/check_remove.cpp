// Remove: the waiting problem deleted from the card.
#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pkcs15init.h"
#include "cardtool/check_fix.h"
#include "cardtool/write_sequence.h"
#include "check_tables.h"
#include "user_pin_rule.h"

namespace cardtool {
namespace {

// The card's PIN objects that Remove looks through for the user's PIN.
constexpr int kPinObjectsLookedAt = 2;

// The card's answers that refuse the PIN itself: offering Remove again would only use up the
// PIN's tries until it blocks.
constexpr int kPinRefusals[] = {SC_ERROR_PIN_CODE_INCORRECT, SC_ERROR_AUTH_METHOD_BLOCKED,
                                SC_ERROR_WRONG_LENGTH};

bool refusesPin(int code) {
    for (int refusal : kPinRefusals)
        if (code == refusal) return true;
    return false;
}

int privateKeyCount(sc_pkcs15_card_t* p15) {
    return sc_pkcs15_get_objects(p15, SC_PKCS15_TYPE_PRKEY, nullptr, 0);
}

}  // namespace

// The problem stays on the card: counted, and no longer offered once the PIN was refused.
void CheckFix::failedRemoval(int code) {
    ++state_.remaining;
    if (refusesPin(code)) pinRefused_ = true;
}

void CheckFix::fix() {
    if (!p15card_ || !waiting()) return;
    controls_.fixEnabled = controls_.ignoreEnabled = false;
    WriteSequence write(p15card_, pin_.text());
    if (sc_pkcs15_object_t* pin = userPinObject()) {
        // An unused file goes by the check's own DELETE FILE; keys through the card-init library.
        const bool file = state_.pendingKind == PendingKind::UnusedFile;
        const int r =
            write.begin(file ? WriteSequence::By::Operation : WriteSequence::By::CardInit, pin);
        if (write.failedStep() == WriteSequence::Step::Lock) return;
        if (r < 0)
            notRemoved(WriteSequence::stepText(write.failedStep()), r);
        else if (file)
            removeFile(write);
        else
            removeKeys(write);
    } else {
        // Without the user PIN nothing can be removed: the check goes on past the problem.
        failedRemoval(0);
        movePastPending();
    }
    clearPending();
}

// The write sequence stopped before the removal (the PIN refused, no profile): counted as
// remaining, and the check goes on with the next file or key.
void CheckFix::notRemoved(const char* what, int code) {
    const bool file = state_.pendingKind == PendingKind::UnusedFile;
    showError(file ? CheckShow::Log : CheckShow::LogAndReplace, what, code);
    failedRemoval(code);
    movePastPending();
}

// The first of the PIN objects looked at that is neither an SO PIN nor an unblocking PIN (the
// user's PIN is never tried against the unblocking code); null after reporting why there is
// none.
sc_pkcs15_object_t* CheckFix::userPinObject() {
    sc_pkcs15_object_t* pins[kPinObjectsLookedAt] = {};
    const int n =
        sc_pkcs15_get_objects(p15card_, SC_PKCS15_TYPE_AUTH_PIN, pins, kPinObjectsLookedAt);
    if (n < 0) {
        showError(CheckShow::Replace, "obtaining pin info", n);
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        if (isUserPin(pins[i])) return pins[i];
    showError(CheckShow::Log, "finding the user PIN", n);
    return nullptr;
}

// The PIN was verified first (the write sequence) and the file is deleted by its full path: a
// PIN of the MF selects the MF to verify, and a delete by bare identifier would then land there.
void CheckFix::removeFile(WriteSequence& write) {
    const int r = write.write([&] { return sc_delete_file(p15card_->card, &state_.pendingPath); });
    if (r < 0) {
        const std::string what =
            std::string("deleting file \"") + sc_print_path(&state_.pendingPath) + "\"";
        showError(CheckShow::Log, what.c_str(), r);
        failedRemoval(r);
        ++state_.filePosition;  // counted: the check goes on with the next file
        return;
    }
    showString(CheckShow::Log, "  -> file has been deleted successfully.\n");
    // The listing is read again: the next file moves into the same position.
    listFiles();
    ++state_.fixed;
}

void CheckFix::removeKeys(WriteSequence& write) {
    const LoneKey* lone = loneKey(state_.pendingKind);
    if (!lone) return;
    const int keysBefore = privateKeyCount(p15card_);
    sc_profile* const profile = write.profile();
    bool removed = false;
    int r = 0;
    if (state_.pendingKind == PendingKind::KeyPair &&
        (r = sc_pkcs15init_delete_object(p15card_, profile, state_.pendingPublicKey)) < 0) {
        showError(CheckShow::LogAndReplace, "deleting public key", r);
    } else if ((r = sc_pkcs15init_delete_object(p15card_, profile, state_.pendingPrivateKey)) < 0) {
        showError(CheckShow::LogAndReplace, "deleting private key", r);
    } else {
        removed = true;
        showString(CheckShow::Log, lone->removed);
        // The key list has shrunk by one: the next key now stands at this position.
        ++state_.fixed;
    }
    if (!removed) {
        // Still on the card (the card-init library too counts): remaining, and the check goes
        // on with the next key. A key whose entry went while its file stayed has left the
        // list: the next key already stands at this position (its file is an unused one now).
        failedRemoval(r);
        if (privateKeyCount(p15card_) >= keysBefore) ++state_.position;
    }
}

}  // namespace cardtool
