// check: the check-and-fix of VaultixTool on the console, driving the same core object.
#include <cstdio>
#include <string>

#include "cardtool/check_fix.h"
#include "secret/secret.h"
#include "commands.h"
#include "console_text.h"
#include "pin_prompt.h"

namespace vaultix {
namespace {

// Each line of a text that may hold card labels, made safe for the terminal.
void printSafe(std::FILE* to, const std::string& text) {
    size_t start = 0;
    std::string out;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out += terminalSafe(std::string_view(text).substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    printLine(to, out);
}

// What the step wrote, without the progress line; a problem waiting for an answer is printed
// without the dialog's button prompt.
void printStep(cardtool::CheckFix& check) {
    const cardtool::Output out = check.takeOutput();
    for (size_t i = 0; i < out.paragraphs.size(); ++i) {
        const std::string& p = out.paragraphs[i];
        if (p == "Checking ...\n") continue;
        const bool isPrompt = check.waiting() && i + 1 == out.paragraphs.size();
        printSafe(stdout, isPrompt ? check.problem() : p);
    }
    std::fflush(stdout);
}

// Remove (true) or ignore (false); the end of input ignores.
bool askRemove() {
    for (;;) {
        std::fputs("Remove it? [r]emove or [i]gnore: ", stderr);
        char line[32];
        if (!std::fgets(line, sizeof line, stdin)) return false;
        if (line[0] == 'r' || line[0] == 'R') return true;
        if (line[0] == 'i' || line[0] == 'I') return false;
    }
}

}  // namespace

int runCheck(Run& run, const cardtool::CardListing&) {
    const Options& o = run.options;
    if ((o.yes || o.deleteKeys) && !o.fix) {
        std::fputs(o.yes ? "vaultix: --yes is for check --fix only\n"
                         : "vaultix: --delete-keys is for check --fix only\n",
                   stderr);
        return kExitUsage;
    }
    platform::Secret pin;
    if (o.fix) {
        readPin("PIN: ", o.pinStdin, &pin);
        if (pin.empty()) {
            std::fputs("vaultix: check --fix needs the PIN\n", stderr);
            return kExitUsage;
        }
    }
    cardtool::CheckFix check;
    check.setCard(run.session.p15card());
    const bool started = check.startCheck(pin.text());
    printStep(check);
    // A PIN of the wrong form is a usage error; a card that cannot be checked is a failure.
    if (!started)
        return check.startFault() == cardtool::StartFault::PinForm ? kExitUsage : kExitFailure;
    while (check.waiting()) {
        // --yes answers only what loses nothing in use; a key needs its own flag or the prompt.
        const bool unasked = check.waitingForKeyRemoval() ? o.deleteKeys : o.yes;
        if (unasked || askRemove()) {
            const uint32_t counted = check.state().fixed + check.state().remaining;
            check.fix();
            printStep(check);
            // Neither removed nor counted (the PIN refused): asking again would only use up
            // the PIN's tries.
            if (check.state().fixed + check.state().remaining == counted) return kExitFailure;
            check.continueCheck();
        } else {
            check.ignore();
        }
        printStep(check);
    }
    int status = check.state().stage == cardtool::CheckStage::Done && check.state().remaining == 0
                     ? kExitOk
                     : kExitFailure;
    if (!o.report.empty()) {
        cardtool::MemorySettings settings;
        const cardtool::ReportSave saved = check.saveReport(settings, o.report);
        check.takeOutput();
        printLine(saved.saved ? stdout : stderr,
                  saved.saved ? saved.message : saved.message + ": " + saved.reason);
        if (!saved.saved) status = kExitFailure;
    }
    return status;
}

}  // namespace vaultix
