// register: the card's certificates into the current user's stores and the provider's
// registry area, as the main window's registration does.
#include <cstdio>

#include "cardtool/error_texts.h"
#include "commands.h"
#include "console_text.h"
#include "registration/card_facts_pkcs15.h"
#include "registration/register_certs.h"

namespace vaultix {

int runRegister(Run& run, const cardtool::CardListing& l) {
    // The window stops on a failed listing too: without a user PIN there is no key to record.
    if (l.code < 0) {
        for (const auto& p : l.output.paragraphs)
            printLine(stderr, p);
        return kExitFailure;
    }
    for (const auto& p : l.output.paragraphs)
        printLine(stdout, p);
    vaultix::registration::CardFacts facts;
    const int listed = vaultix::registration::readCardFacts(run.session.p15card(), facts);
    if (listed < 0) {
        printLine(stderr, cardtool::mainWindowErrorText("listing the certificates", listed));
        return kExitFailure;
    }
    const auto result = vaultix::registration::registerCerts(facts);
    printLine(stdout, result.closingLine);
    return result.errors == 0 ? kExitOk : kExitFailure;
}

}  // namespace vaultix
