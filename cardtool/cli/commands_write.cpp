// update and delete: the certificate update and the key deletion of the windows, with their
// checks and messages; the PIN typed without echo or read from standard input.
#include <cstdio>
#include <string>
#include <vector>

#include "cardtool/cert_update.h"
#include "cardtool/key_deletion.h"
#include "secret/secret.h"
#include "commands.h"
#include "console_text.h"
#include "pin_prompt.h"

namespace vaultix {
namespace {

// The dialogs' PIN label.
constexpr char kPinPrompt[] = "PIN: ";

// The key the command names: by --id, or by its label (which must name keys of one ID).
const cardtool::KeyEntry* chosenKey(const Run& run, const cardtool::KeyList& list) {
    sc_pkcs15_id_t id{};
    const bool byId = !run.options.id.empty() && parseId(run.options.id, &id);
    const cardtool::KeyEntry* found = nullptr;
    for (const auto& key : list.keys) {
        const bool match =
            byId ? sc_pkcs15_compare_id(&key.id, &id) != 0 : key.label == run.options.args[0];
        if (!match) continue;
        if (found && !sc_pkcs15_compare_id(&found->id, &key.id)) {
            std::fprintf(stderr, "Several keys are labelled \"%s\"; name one with --id ID\n",
                         terminalSafe(key.label).c_str());
            return nullptr;
        }
        if (!found) found = &key;
    }
    if (!found)
        std::fprintf(stderr, "No key %s%s%s on the card\n", byId ? "with ID " : "\"",
                     terminalSafe(byId ? run.options.id : run.options.args[0]).c_str(),
                     byId ? "" : "\"");
    return found;
}

}  // namespace

int runUpdate(Run& run, const cardtool::CardListing&) {
    sc_pkcs15_id_t id;
    parseId(run.options.args[0], &id);  // checked before the card was opened
    cardtool::CertUpdate update(run.session.p15card());
    const cardtool::UpdateOutcome loaded = update.load(run.options.args[1], &id);
    if (loaded.code != 0) {
        printOutput(stderr, loaded.output);
        return kExitFailure;
    }
    std::printf("Replacing the certificate labelled \"%s\"\n",
                terminalSafe(update.matchedLabel()).c_str());
    std::fflush(stdout);
    platform::Secret pin;
    readPin(kPinPrompt, run.options.pinStdin, &pin);
    const cardtool::UpdateOutcome done = update.update(pin.text());
    // With the certificate loaded, only the PIN checks leave nothing to do.
    if (done.code == cardtool::kNothingDone) {
        printOutput(stderr, done.output);
        return kExitUsage;
    }
    printOutput(done.code == 0 ? stdout : stderr, done.output);
    return done.code == 0 ? kExitOk : kExitFailure;
}

int runDelete(Run& run, const cardtool::CardListing&) {
    const cardtool::KeyList list = cardtool::listKeys(run.session.p15card());
    if (list.code < 0) {
        printOutput(stderr, list.output);
        return kExitFailure;
    }
    const cardtool::KeyEntry* key = chosenKey(run, list);
    if (!key) return kExitFailure;
    std::printf("Deleting the key labelled \"%s\" with its certificate chain\n",
                terminalSafe(key->label).c_str());
    std::fflush(stdout);
    platform::Secret pin;
    readPin(kPinPrompt, run.options.pinStdin, &pin);
    // The key's place in the list as the dialog's combo box shows it (entry 0 is "Choose..").
    const int index = static_cast<int>(key - list.keys.data()) + 1;
    const cardtool::KeyDeletion d =
        cardtool::deleteKey(run.session.p15card(), list, index, pin.text());
    if (d.code == cardtool::kFieldsRejected) {
        printOutput(stderr, d.output);
        return kExitUsage;
    }
    printOutput(d.code == 0 ? stdout : stderr, d.output);
    printOutput(stderr, d.keys.output);
    return d.code == 0 ? kExitOk : kExitFailure;
}

}  // namespace vaultix
