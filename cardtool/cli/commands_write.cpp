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

// The labels of the keys, quoted and made safe for the terminal: "A", "B".
std::string labelList(const std::vector<const cardtool::KeyEntry*>& keys) {
    std::string out;
    for (const auto* key : keys) {
        if (out.find("\"" + terminalSafe(key->label) + "\"") != std::string::npos) continue;
        out += (out.empty() ? "\"" : ", \"") + terminalSafe(key->label) + "\"";
    }
    return out;
}

// The key the command names: by --id (with --label when several keys carry the ID), or by
// its label (which must name keys of one ID). The halves of a split key share ID and label.
// Null with *refused set when the name fits several keys (said on standard error).
const cardtool::KeyEntry* chosenKey(const Run& run, const cardtool::KeyList& list, bool* refused) {
    *refused = true;
    sc_pkcs15_id_t id{};
    const bool byId = !run.options.id.empty() && parseId(run.options.id, &id);
    const std::string& label = byId ? run.options.label : run.options.args[0];
    std::vector<const cardtool::KeyEntry*> matches;
    for (const auto& key : list.keys) {
        const bool match = byId ? sc_pkcs15_compare_id(&key.id, &id) != 0 : key.label == label;
        if (match && (label.empty() || key.label == label)) matches.push_back(&key);
    }
    for (const auto* key : matches) {
        if (byId && key->label != matches.front()->label) {
            std::fprintf(stderr, "Several keys have the ID %s: %s; name one with --label LABEL\n",
                         run.options.id.c_str(), labelList(matches).c_str());
            return nullptr;
        }
        if (!byId && !sc_pkcs15_compare_id(&key->id, &matches.front()->id)) {
            std::fprintf(stderr, "Several keys are labelled \"%s\"; name one with --id ID\n",
                         terminalSafe(key->label).c_str());
            return nullptr;
        }
    }
    *refused = false;
    return matches.empty() ? nullptr : matches.front();
}

void sayNoKey(const Run& run) {
    const bool byId = !run.options.id.empty();
    std::string what = byId ? "with ID " + run.options.id : "\"" + run.options.args[0] + "\"";
    if (byId && !run.options.label.empty()) what += " labelled \"" + run.options.label + "\"";
    std::fprintf(stderr, "No key %s on the card\n", terminalSafe(what).c_str());
}

int printDeletion(const cardtool::KeyDeletion& d) {
    if (d.code == cardtool::kFieldsRejected) {
        printOutput(stderr, d.output);
        return kExitUsage;
    }
    printOutput(d.code == 0 ? stdout : stderr, d.output);
    printOutput(stderr, d.keys.output);
    return d.code == 0 ? kExitOk : kExitFailure;
}

// --id names no key, but a user certificate with that ID is on the card: the state a deletion
// interrupted after the key went leaves. The deletion is finished: the certificate, its public
// key and the issuers no other certificate needs.
int finishInterrupted(Run& run) {
    sc_pkcs15_id_t id{};
    if (run.options.id.empty() || !run.options.label.empty() || !parseId(run.options.id, &id) ||
        !cardtool::hasCertificateWithoutKey(run.session.p15card(), id)) {
        sayNoKey(run);
        return kExitFailure;
    }
    std::printf("No key with ID %s: finishing the deletion of its certificate chain\n",
                run.options.id.c_str());
    std::fflush(stdout);
    platform::Secret pin;
    readPin(kPinPrompt, run.options.pinStdin, &pin);
    return printDeletion(cardtool::finishDeletion(run.session.p15card(), id, pin.text()));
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
    bool refused = false;
    const cardtool::KeyEntry* key = chosenKey(run, list, &refused);
    if (refused) return kExitFailure;
    if (!key) return finishInterrupted(run);
    std::printf("Deleting the key labelled \"%s\" with its certificate chain\n",
                terminalSafe(key->label).c_str());
    std::fflush(stdout);
    platform::Secret pin;
    readPin(kPinPrompt, run.options.pinStdin, &pin);
    // The key's place in the list as the dialog's combo box shows it (entry 0 is "Choose..").
    const int index = static_cast<int>(key - list.keys.data()) + 1;
    return printDeletion(cardtool::deleteKey(run.session.p15card(), list, index, pin.text()));
}

}  // namespace vaultix
