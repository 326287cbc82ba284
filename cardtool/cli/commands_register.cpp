// register: the card's certificates into the current user's stores and the provider's
// registry area, as the main window's registration does.
#include <cstdio>

#include "cardtool/cert_registration.h"
#include "commands.h"
#include "console_text.h"

namespace vaultix {

int runRegister(Run& run, const cardtool::CardListing& l) {
    // The window stops on a failed listing too: without a user PIN there is no key to record.
    if (l.code < 0) {
        printOutput(stderr, l.output);
        return kExitFailure;
    }
    printOutput(stdout, l.output);
    const cardtool::CertRegistration done = cardtool::registerCardCerts(run.session.p15card());
    printOutput(done.code < 0 ? stderr : stdout, done.output);
    return done.code == 0 && done.errors == 0 ? kExitOk : kExitFailure;
}

}  // namespace vaultix
