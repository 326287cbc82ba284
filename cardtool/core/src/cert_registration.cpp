/*
 * Collects the facts about the card's certificates, hands them to the registration code and turns
 * its result into output; if collecting fails, nothing is registered and the error text replaces
 * the output.
 */
#include "cardtool/cert_registration.h"

#include "cardtool/error_texts.h"
#include "registration/card_facts_pkcs15.h"
#include "registration/register_certs.h"

namespace cardtool {

CertRegistration registerCardCerts(sc_pkcs15_card_t* p15card) {
    CertRegistration done;
    vaultix::registration::CardFacts facts;
    done.code = vaultix::registration::readCardFacts(p15card, facts);
    if (done.code < 0) {
        done.output.show(Show::Replace, mainWindowErrorText("listing the certificates", done.code));
        return done;
    }
    const vaultix::registration::RegistrationResult result =
        vaultix::registration::registerCerts(facts);
    // The code still tells only how reading the facts went; what registerCerts reports goes into
    // errors.
    done.errors = result.errors;
    done.output.show(Show::Append, result.closingLine);
    return done;
}

}  // namespace cardtool
