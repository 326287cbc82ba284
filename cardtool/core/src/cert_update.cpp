// Certificate update: load, match by public key, replace.
#include "cardtool/cert_update.h"

#include <cstring>

#include "cardlib/errors.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_field.h"
#include "cardtool/write_sequence.h"
#include "card_objects.h"
#include "keyfiles/loaders.h"
#include "keyfiles/public_keys.h"

namespace cardtool {
namespace {

void failed(UpdateOutcome* o, const char* what, int code) {
    o->code = code;
    o->output.show(Show::Replace, updateErrorText(what, code));
}

}  // namespace

// Drops the earlier file first. The PIN stage opens only after the new file was read and
// findOldCert matched a card certificate; otherwise update() will refuse, because der_ or
// matchedId_ is empty.
UpdateOutcome CertUpdate::load(const std::string& path, const sc_pkcs15_id_t* onlyId) {
    UpdateOutcome o;
    cert_.reset();
    der_.clear();
    if (path.empty()) {
        o.code = kNothingDone;
        o.output.show(Show::Replace, "Please select a certificate file first\n");
        return o;
    }
    const int r = keyfiles::loadCertFile(path.c_str(), &der_, cert_, nullptr);
    if (r != 0) {
        cert_.reset();
        der_.clear();
        failed(&o, "reading certificate file", r);
        o.clearFile = true;
        return o;
    }
    findOldCert(onlyId, &o);
    // Only a failed listing sets a code here; finding no match leaves it alone and shows as an
    // empty matchedId_.
    if (o.code < 0) return o;
    if (!matchedId_) {
        o.code = kNothingDone;
        o.output.show(Show::Replace,
                      "There is no certificate on the card that can\nbe replaced by this new "
                      "certificate\n");
        return o;
    }
    o.output.show(Show::Replace,
                  "The certificate file was loaded successfully.\nNow type in your PIN and press "
                  "the Update button to replace the certificate labelled \"" +
                      matchedLabel_ + "\".");
    o.pinStage = true;
    return o;
}

// Takes the first certificate, in the card's listing order, whose public key equals the loaded
// one's; later matches are not looked at. cert_ must be loaded before the call.
void CertUpdate::findOldCert(const sc_pkcs15_id_t* onlyId, UpdateOutcome* o) {
    matchedId_.reset();
    matchedLabel_.clear();
    const CardObjects certs = cardObjects(p15card_, SC_PKCS15_TYPE_CERT_X509);
    if (certs.code < 0) return failed(o, "listing the certificates", certs.code);
    for (const sc_pkcs15_object_t* obj : certs.objects) {
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
        // sc_pkcs15_compare_id returns nonzero for equal ids, so with onlyId set every other
        // certificate is skipped.
        if (!info || (onlyId && !sc_pkcs15_compare_id(&info->id, onlyId))) continue;
        sc_pkcs15_cert_t* read = nullptr;
        // An unreadable certificate is passed over, so one damaged entry does not end the search.
        if (sc_pkcs15_read_certificate(p15card_, info, &read) != 0) continue;
        const int same = keyfiles::comparePublicKeys(cert_.get(), read->data, read->data_len);
        sc_pkcs15_free_certificate(read);
        if (same != 0) continue;
        matchedId_ = info->id;
        // The label is a fixed array that may be filled to its last byte without a terminator, so
        // the length is bounded.
        matchedLabel_.assign(obj->label, strnlen(obj->label, sizeof obj->label));
        return;
    }
}

UpdateOutcome CertUpdate::update(std::string_view pin) {
    UpdateOutcome o;
    // A PIN of the wrong form stops here, before the write sequence starts, and so costs no try on
    // the card.
    if (const char* message = pinFieldError(pin)) {
        o.code = kNothingDone;
        o.output.show(Show::Replace, message);
        return o;
    }
    replaceCert(pin, &o);
    return o;
}

void CertUpdate::replaceCert(std::string_view pin, UpdateOutcome* o) {
    // Both tests are needed: a file that could not be read empties der_ but leaves the matchedId_
    // of an earlier load, while a file without a match keeps der_ and has no matchedId_.
    if (!matchedId_ || der_.empty()) {
        o->code = kNothingDone;
        o->output.show(Show::Replace, "Please select a certificate file first\n");
        return;
    }
    WriteSequence write(p15card_, pin);
    int r = write.begin();
    if (r != 0) {
        // A PIN the card refused is typed again.
        o->clearPin = write.failedStep() == WriteSequence::Step::Verify;
        return failed(o, WriteSequence::stepText(write.failedStep()), r);
    }
    sc_pkcs15_object_t* cert = nullptr;
    r = sc_pkcs15_find_cert_by_id(p15card_, &*matchedId_, &cert);
    if (r != 0) return failed(o, "finding old certificate", r);
    // The object takes the auth id of the user PIN in use before it is passed to the update.
    if (const auto* info = static_cast<const sc_pkcs15_pin_info_t*>(write.userPin()->data))
        cert->auth_id = info->auth_id;
    r = sc_pkcs15init_update_certificate(p15card_, write.profile(), cert, der_.data(), der_.size());
    if (r < 0) {
        o->clearPin = true;
        return failed(o, "updating certificate", r);
    }
    o->output.show(Show::Replace, "The certificate has been updated successfully.");
    o->closeReadsClose = true;
}

}  // namespace cardtool
