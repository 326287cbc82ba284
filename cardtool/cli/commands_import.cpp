// import: ImportDialog's load and import from the command line.
#include <cstdio>
#include <string>

#include "cardtool/file_names.h"
#include "cardtool/import.h"
#include "cardtool/codes.h"
#include "secret/secret.h"
#include "commands.h"
#include "console_text.h"
#include "pin_prompt.h"

namespace vaultix {
namespace {

// Where the profile comes from on Linux: said after the dialog's own text.
constexpr char kInstallHint[] =
    "Install the kit's opensc.conf and card profile with scripts/install-kit.sh";

}  // namespace

int runImport(Run& run, const cardtool::CardListing&) {
    const std::string& path = run.options.args[0];
    // The dialog reads a PKCS#12 file when a password was typed; here the name or
    // --password-stdin says that one is wanted.
    const bool pkcs12 = run.options.passwordStdin || cardtool::isPkcs12FileName(path);
    platform::Secret password;
    if (pkcs12) readPassword("PKCS#12 password: ", run.options.passwordStdin, &password);

    cardtool::ImportFile file;
    const cardtool::ImportLoad load = cardtool::loadImportFile(path, password.text(), file);
    password.clear();
    if (!load.pinStage) {
        printOutput(stderr, load.output);
        return load.code == cardtool::kFieldsMissing ? kExitUsage : kExitFailure;
    }
    const std::string name = run.options.label.empty() ? load.name : run.options.label;
    platform::Secret pin;
    readPin("PIN: ", run.options.pinStdin, &pin);
    const cardtool::ImportResult r =
        cardtool::importFile(run.session.p15card(), file, name, pin.text());
    if (r.code == cardtool::kFieldsMissing) {
        printOutput(stderr, r.output);
        return kExitUsage;
    }
    if (r.code < 0) {
        printOutput(stderr, r.output);
        if (r.code == cardtool::kNoProfile) printLine(stderr, kInstallHint);
        return kExitFailure;
    }
    // The success text carries the name (typed, or a certificate's common name): shown so
    // that it cannot drive the terminal.
    for (std::string text : r.output.paragraphs) {
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        printLine(stdout, terminalSafe(text));
    }
    if (!r.warning.empty()) std::fputs(r.warning.c_str(), stderr);
    return kExitOk;
}

}  // namespace vaultix
