// Certificate registration from a bound card, as MainWindow's registerCerts and
// `vaultix register` run it after listing the card: the card's certificates read, then
// registered in the current user's stores and the provider's registry area.
#pragma once

#include "cardlib/pkcs15.h"
#include "cardtool/output.h"

namespace cardtool {

struct CertRegistration {
    int code = 0;    // 0, or the negative code of listing the certificates (nothing registered)
    int errors = 0;  // certificates not registered (refused, or listed but unreadable)
    // The closing line "Certificate registration done, %d error(s)" as a new paragraph, or
    // the main window's text for the failed listing ("listing the certificates") in place of
    // the output.
    Output output;
};

CertRegistration registerCardCerts(sc_pkcs15_card_t* p15card);

}  // namespace cardtool
