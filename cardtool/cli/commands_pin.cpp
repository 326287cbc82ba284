// change-pin and unblock-pin: the PIN dialog's checks and card operations.
#include <cstdio>

#include "cardtool/pin_change.h"
#include "secret/secret.h"
#include "commands.h"
#include "console_text.h"
#include "pin_prompt.h"

namespace vaultix {
namespace {

struct Prompts {
    const char* first;
    const char* next;
    const char* confirm;
};

// The dialog's labels.
constexpr Prompts kChangePrompts = {"Old PIN: ", "New PIN: ", "Confirm new PIN: "};
constexpr Prompts kUnblockPrompts = {"Unblock PIN: ", "New PIN: ", "Confirm new PIN: "};

// The one path behind both commands: see that the card offers the operation, read three values,
// and leave their checks and the card work to changeUnblock. Values the checks refuse give status
// 2, other failures 1.
int runPinOperation(Run& run, const cardtool::CardListing& l, cardtool::PinMode mode) {
    if (!l.userPinFound || !run.session.userPin()) {
        printLine(stderr, "No User PIN found on the card\n");
        return kExitFailure;
    }
    // Tested before the prompts, so nobody types a code that cannot be used.
    if (mode == cardtool::PinMode::Unblock && !l.enablePinUnblock) {
        printLine(stderr, "Unblocking the PIN is not offered for this card");
        return kExitFailure;
    }
    const Prompts& p = mode == cardtool::PinMode::Change ? kChangePrompts : kUnblockPrompts;
    platform::Secret first, next, confirm;
    // With --pin-stdin the values come one a line, so the order of these three calls is the input
    // format; swapping two would take the old PIN for the new one.
    readPin(p.first, run.options.pinStdin, &first);
    readPin(p.next, run.options.pinStdin, &next);
    readPin(p.confirm, run.options.pinStdin, &confirm);
    const cardtool::PinOutcome o =
        cardtool::changeUnblock(mode, run.session.p15card(), run.session.userPin(), first.text(),
                                next.text(), confirm.text());
    if (o.result == cardtool::kFieldsRejected) {
        printLine(stderr, o.message);
        return kExitUsage;
    }
    // Both codes must be 0: the operation has to have run and the card has to have accepted it.
    const bool done = o.result == 0 && o.cardCode == 0;
    if (o.showMessage) {
        printLine(done ? stdout : stderr, o.message);
    } else if (!done) {
        std::fprintf(stderr, "No User PIN found on the card\n");
    }
    return done ? kExitOk : kExitFailure;
}

}  // namespace

int runChangePin(Run& run, const cardtool::CardListing& l) {
    return runPinOperation(run, l, cardtool::PinMode::Change);
}

int runUnblockPin(Run& run, const cardtool::CardListing& l) {
    return runPinOperation(run, l, cardtool::PinMode::Unblock);
}

}  // namespace vaultix
