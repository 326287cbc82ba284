// UpdateCertDialog's operations: load a certificate file, find the card certificate with the
// same public key, and replace it with the new certificate in one write sequence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cardlib/pkcs15.h"
#include "cardtool/codes.h"
#include "cardtool/output.h"
#include "keyfiles/records.h"

namespace cardtool {

struct UpdateOutcome {
    // 0 success (a load that found a certificate to replace; an update written), 1 nothing to
    // do (empty field, no certificate to replace, a PIN the checks refuse), else the failing
    // call's negative code.
    int code = 0;
    Output output;
    bool clearFile = false;        // fileLineEdit
    bool pinStage = false;         // setFileStage(false) and the focus to pinLineEdit
    bool clearPin = false;         // pinLineEdit
    bool closeReadsClose = false;  // "&Close", with the focus
};

// The dialog's state: the loaded certificate and the card certificate it replaces.
class CertUpdate {
  public:
    // The binding is borrowed for the object's life.
    explicit CertUpdate(sc_pkcs15_card_t* p15card) : p15card_(p15card) {}

    // loadCert for the path: the certificate (PEM when the name ends in ".pem", else DER),
    // then findOldCert. With onlyId, only the card certificate with that identifier is a
    // candidate (vaultix names it).
    UpdateOutcome load(const std::string& path, const sc_pkcs15_id_t* onlyId = nullptr);
    // updateCert: the PIN checks, then replaceCert. Each step of the write (lock, the user PIN
    // verified and cached, bind, find, update) runs only when the one before it succeeded; a
    // PIN the card refused sets clearPin.
    UpdateOutcome update(std::string_view pin);

    bool matched() const { return matchedId_.has_value(); }
    const std::string& matchedLabel() const { return matchedLabel_; }
    const std::vector<uint8_t>& der() const { return der_; }

  private:
    // The first certificate in the card's order whose public key equals the new one's.
    void findOldCert(const sc_pkcs15_id_t* onlyId, UpdateOutcome* outcome);
    void replaceCert(std::string_view pin, UpdateOutcome* outcome);

    sc_pkcs15_card_t* p15card_;
    keyfiles::X509Ptr cert_;
    std::vector<uint8_t> der_;  // sized for the certificate
    std::optional<sc_pkcs15_id_t> matchedId_;
    std::string matchedLabel_;
};

}  // namespace cardtool
