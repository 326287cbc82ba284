// Remove: the waiting problem deleted from the card.
#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15init.h"
#include "cardtool/check_fix.h"
#include "cardtool/pin_helpers.h"
#include "user_pin_rule.h"

namespace cardtool {

void CheckFix::fix() {
    if (!p15card_ || !waiting()) return;
    controls_.fixEnabled = controls_.ignoreEnabled = false;
    if (sc_lock(p15card_->card) < 0) return;
    if (sc_pkcs15_object_t* pin = userPinObject()) {
        if (state_.pendingKind == kPendingUnusedFile)
            removeFile(pin);
        else
            removeKeys();
    }
    state_.pendingKind = kPendingNone;
    state_.pendingPrivateKey = state_.pendingPublicKey = nullptr;
    sc_unlock(p15card_->card);
}

// The first of up to 2 PIN objects that is neither an SO PIN nor an unblocking PIN (the user's
// PIN is never tried against the unblocking code); null after reporting why there is none.
sc_pkcs15_object_t* CheckFix::userPinObject() {
    sc_pkcs15_object_t* pins[2] = {};
    const int n = sc_pkcs15_get_objects(p15card_, SC_PKCS15_TYPE_AUTH_PIN, pins, 2);
    if (n < 0) {
        showError(2, "obtaining pin info", n);
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        if (isUserPin(pins[i])) return pins[i];
    showError(8, "finding the user PIN", n);
    return nullptr;
}

// The PIN is verified first and the file then deleted by its full path: a PIN of the MF
// selects the MF to verify, and a delete by bare identifier would then land there.
void CheckFix::removeFile(sc_pkcs15_object_t* pin) {
    const std::string& value = pin_.value();
    int r = sc_pkcs15_verify_pin(p15card_, pin, reinterpret_cast<const u8*>(value.data()),
                                 value.size());
    if (r < 0) {
        showError(8, "verifying the PIN code", r);
        return;
    }
    r = sc_delete_file(p15card_->card, &state_.pendingPath);
    if (r < 0) {
        const std::string what =
            std::string("deleting file \"") + sc_print_path(&state_.pendingPath) + "\"";
        showError(8, what.c_str(), r);
        ++state_.remaining;
        ++state_.filePosition;  // counted: the check goes on with the next file
        return;
    }
    showString(8, "  -> file has been deleted successfully.\n");
    // The listing is read again: the next file moves into the same position.
    state_.listingLength = 0;
    listFiles();
    ++state_.fixed;
}

void CheckFix::removeKeys() {
    if (state_.pendingKind != kPendingKeyPair && state_.pendingKind != kPendingUnusedPrivateKey)
        return;
    putPinInKeyCache(p15card_, pin_.value().c_str());
    sc_profile* profile = nullptr;
    int r = sc_pkcs15init_bind(p15card_->card, "pkcs15", nullptr, &profile);
    bool removed = false;
    if (r != 0) {
        showError(2, "binding card", r);
    } else if (state_.pendingKind == kPendingKeyPair &&
               (r = sc_pkcs15init_delete_object(p15card_, profile, state_.pendingPublicKey)) < 0) {
        showError(2, "deleting public key", r);
    } else if ((r = sc_pkcs15init_delete_object(p15card_, profile, state_.pendingPrivateKey)) < 0) {
        showError(2, "deleting private key", r);
    } else {
        removed = true;
        showString(8, state_.pendingKind == kPendingKeyPair
                          ? "  -> key pair has been deleted successfully.\n"
                          : "  -> private key has been deleted successfully.\n");
        // The key list has shrunk by one: the next key now stands at this position.
        ++state_.fixed;
    }
    if (profile) sc_pkcs15init_unbind(profile);
    sc_keycache_clear();
    if (!removed) {
        // Still on the card (the card-init library too counts): remaining, and the check goes
        // on with the next key.
        ++state_.remaining;
        ++state_.position;
    }
}

}  // namespace cardtool
