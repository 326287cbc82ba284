// vaultix: the card tool's operations from the command line, over the same core as
// VaultixTool.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "cardtool/card_session.h"
#include "commands.h"
#include "console_text.h"
#include "file_replace/file_replace.h"
#include "options.h"
#include "simcard/image_reader.h"

using namespace vaultix;

namespace {

const char kUsage[] = "usage: vaultix [--reader NAME|INDEX] [--image CARD] COMMAND [ARGS]\n";
// The reader --image puts its card into.
const char kImageReader[] = "Vaultix Image Reader";

const char kOptionsHelp[] =
    "\nOptions:\n"
    "  --reader NAME|INDEX  the reader to use; by default the first reader after reader 0\n"
    "                       that holds a card, else reader 0 (as VaultixTool chooses)\n"
    "  --image CARD         attach the card image CARD (JSON) in process and use it (Linux)\n"
    "  --help               this text; \"vaultix COMMAND --help\" describes one command\n"
    "\nID is the certificate's PKCS#15 ID in hex, as \"list\" shows it. PINs are never taken\n"
    "from the command line.\n"
    "Exit status: 0 success, 1 card or file failure, 2 usage error (also a PIN value the\n"
    "checks refuse).\n";

// The stream is a parameter and the result is an exit status, so main can return the call
// directly.
int globalHelp(std::FILE* to) {
    std::fputs(kUsage, to);
    std::fputs("\nCommands:\n", to);
    // The command table carries no count: the entry with a null name ends it, and a table without
    // that entry would be read past its end.
    for (const Command* c = commands(); c->name; ++c)
        std::fprintf(to, "  %-12s %-20s %s\n", c->name, c->synopsis, c->summary);
    std::fputs(kOptionsHelp, to);
    return kExitOk;
}

int commandHelp(const Command& c) {
    std::printf("usage: vaultix [--reader NAME|INDEX] [--image CARD] %s %s\n\n%s\n", c.name,
                c.synopsis, c.help);
    return kExitOk;
}

// Returns kExitUsage so that a caller can print and leave in one return statement. With a command
// the usage line shows that command's synopsis, without one the general form.
int usageError(const std::string& message, const Command* c = nullptr) {
    std::fprintf(stderr, "vaultix: %s\n", message.c_str());
    if (c)
        std::fprintf(stderr, "usage: vaultix [--reader NAME|INDEX] [--image CARD] %s %s\n", c->name,
                     c->synopsis);
    else
        std::fputs(kUsage, stderr);
    std::fputs("Try \"vaultix --help\".\n", stderr);
    return kExitUsage;
}

// The arguments a command was given, checked before any card is touched.
int checkArguments(const Options& o, const Command& c) {
    // A command whose synopsis offers --id takes it in place of its argument.
    const bool idOption = std::strstr(c.synopsis, "--id") != nullptr;
    if (!o.id.empty() && !idOption) return usageError("--id is for \"delete\" only", &c);
    sc_pkcs15_id_t id;
    // Only the syntax is tested here; the parsed ID is dropped, and the same variable serves the
    // argument test below.
    if (!o.id.empty() && !parseId(o.id, &id)) return usageError("not a key ID in hex: " + o.id, &c);
    // An ID given with --id counts as one argument. For a command with argCount 1, "--id 45" alone
    // gives 0 + 1 and passes, while "45 --id 45" gives 2 and is refused.
    if (static_cast<int>(o.args.size() + (o.id.empty() ? 0 : 1)) != c.argCount)
        return usageError(
            c.name + std::string(" takes ") + std::to_string(c.argCount) + " argument(s)", &c);
    if (c.takesId && !parseId(o.args[0], &id))
        return usageError("not a certificate ID in hex: " + o.args[0], &c);
    if (o.json && !c.json) return usageError("--json is for \"list\" only", &c);
    if (o.pinStdin && !c.pins) return usageError("--pin-stdin is for the PIN commands only", &c);
    if ((o.fix || o.yes || o.deleteKeys || !o.report.empty()) && std::string(c.name) != "check")
        return usageError("--fix, --yes, --delete-keys and --report are for \"check\" only", &c);
    if (o.passwordStdin && std::strcmp(c.name, "import") != 0)
        return usageError("--password-stdin is for \"import\" only", &c);
    // delete takes --label beside --id: the key among several with one ID.
    const bool labelTaken =
        std::strcmp(c.name, "import") == 0 || (std::strcmp(c.name, "delete") == 0 && !o.id.empty());
    if (!o.label.empty() && !labelTaken)
        return usageError("--label is for \"import\" and \"delete --id\" only", &c);
    return kExitOk;
}

// The reader to use: --reader by index or name, else the image's reader, else the default.
// -1 when --reader names none.
int chooseReader(const Options& o, const cardtool::CardSession& s, const cardtool::ReaderList& l,
                 const std::string& imageReader) {
    // An explicit --reader wins even when an image is attached. Both are empty when neither option
    // was given, and the session's own choice then stands.
    const std::string& wanted = o.reader.empty() ? imageReader : o.reader;
    if (wanted.empty()) return l.current;
    // Exact names are tried before indexes, so a reader whose name is "2" is found by that name
    // and not taken as index 2.
    for (int i = 0; i < s.readerCount(); ++i)
        if (s.readerName(i) == wanted) return i;
    // At most three digits reach atoi, so the index lies between 0 and 999 and can neither
    // overflow nor be negative. With two readers "1" selects the second one, while "2" falls
    // through to -1.
    if (wanted.find_first_not_of("0123456789") == std::string::npos && wanted.size() < 4) {
        const int index = std::atoi(wanted.c_str());
        if (index < s.readerCount()) return index;
    }
    return -1;
}

int runCommand(const Options& o, const Command& c) {
    std::string imageReader;
    if (!o.image.empty()) {
        try {
            // The image has to be attached before the session lists the readers, because
            // chooseReader looks its reader up by name in that list.
            simcard::attach_image_reader(kImageReader, o.image);
            imageReader = kImageReader;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Unable to open the card image: %s\n", e.what());
            return kExitFailure;
        }
    }
    cardtool::CardSession session;
    const cardtool::ReaderList readers = session.establishContext();
    if (readers.code < 0) {
        printOutput(stderr, readers.output);
        return kExitFailure;
    }
    // A context can open and still list nothing. ReaderList's current is 0 by default, which would
    // then name a reader that does not exist.
    if (session.readerCount() == 0) {
        printLine(stderr, "No readers found\n");
        return kExitFailure;
    }
    Run run{o, session, chooseReader(o, session, readers, imageReader)};
    if (run.reader < 0)
        return usageError("no reader \"" + o.reader + "\"; see \"vaultix readers\"");
    cardtool::CardListing listing;
    // A command that needs no card gets the default listing, with code 0 and no items.
    if (c.needsCard) {
        listing = session.openCard(run.reader);
        // A negative code alone does not stop the command: a card without a user PIN lists with
        // -1407 yet can stay bound. Only a failure that leaves no binding ends here; otherwise the
        // command receives the listing with its code.
        if (listing.code < 0 && !session.p15card()) {
            printOutput(stderr, listing.output);
            return kExitFailure;
        }
    }
    return c.run(run, listing);
}

}  // namespace

int main(int argc, char** argv) {
    file_replace::failWritesPastSizeLimit();
    Options o;
    std::string error;
    if (!parseOptions(argc, argv, &o, &error)) return usageError(error);
    if (o.command.empty()) return o.help ? globalHelp(stdout) : usageError("no command given");
    const Command* c = findCommand(o.command);
    if (!c) return usageError("unknown command \"" + o.command + "\"");
    // Help comes before the argument checks, so "vaultix import --help" works without import's
    // argument.
    if (o.help) return commandHelp(*c);
    const int checked = checkArguments(o, *c);
    if (checked != kExitOk) return checked;
    return runCommand(o, *c);
}
