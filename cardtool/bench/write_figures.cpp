/*
 * Runs three writes on a simulated demo card and prints the APDUs and bytes each one took beside
 * the least the card allows. A counting wrapper around the card records the commands, while
 * snapshots from before and after a write give the minimum for that change. The writes share one
 * card and one session and run in a fixed order, each on the contents the last one left. The first
 * failure ends the series and makes the result false; a cost above the minimum does not.
 */
#include "write_figures.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cardtool/card_session.h"
#include "cardtool_test/demo_writes.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/counting_card.h"
#include "testing/kit_profile.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/write_cost.h"

namespace bench {
namespace {

using Card = vxtest::CountingCard<simcard::VirtualCard>;
using vxtest::Cost;

const char kReader[] = "Vaultix Bench Writer";

void printCost(const char* what, const Cost& sent, const Cost& least) {
    static const struct {
        uint8_t ins;
        const char* name;
    } kShown[] = {{0xA4, "SELECT"},      {0xB0, "READ BINARY"},   {0x20, "VERIFY"},
                  {0xE0, "CREATE FILE"}, {0xD6, "UPDATE BINARY"}, {0xDA, "PUT KEY"},
                  {0xE4, "DELETE FILE"}, {0x16, "LIST FILES"}};
    std::printf("  %s\n", what);
    std::printf("    APDUs %4zu (min %2zu)   bytes out %6zu (min %6zu)   in %6zu (min %4zu)\n",
                sent.total(), least.total(), sent.bytesOut, least.bytesOut, sent.bytesIn,
                least.bytesIn);
    std::printf("   ");
    // Adds up the instructions in the table, so that what remains of the total can be printed as
    // "other".
    size_t named = 0;
    for (const auto& s : kShown) {
        named += sent.of(s.ins);
        // Shown if either count is above zero, so a command the minimum needs but the write never
        // sent still appears.
        if (sent.of(s.ins) || least.of(s.ins))
            std::printf(" %s %zu (min %zu)", s.name, sent.of(s.ins), least.of(s.ins));
    }
    std::printf(" other %zu\n", sent.total() - named);
}

// Instructions whose data is a PIN or a key: their data is never printed.
bool carriesSecret(uint8_t ins) {
    return ins == 0x20 || ins == 0x24 || ins == 0x2C || ins == 0xDA;
}

// One line per command: header, then the data (at most 24 bytes shown), secrets masked.
void printCommands(const std::vector<vxtest::Bytes>& sent) {
    for (size_t i = 0; i < sent.size(); ++i) {
        const vxtest::Bytes& apdu = sent[i];
        std::printf("      %3zu ", i + 1);
        for (size_t b = 0; b < apdu.size() && b < 4; ++b)
            std::printf("%02X", apdu[b]);
        if (apdu.size() > 4) {
            const bool secret = apdu.size() > 1 && carriesSecret(apdu[1]);
            std::printf(" +%zu", apdu.size() - 4);
            // Bytes 4 to 27, at most 24 of them, while the "+" figure gives the full number: a
            // 40-byte command shows +36 and 24 bytes. For a secret the loop does not run, so only
            // its size is printed.
            for (size_t b = 4; !secret && b < apdu.size() && b < 28; ++b)
                std::printf(b == 4 ? " %02X" : "%02X", apdu[b]);
            if (secret) std::printf(" (secret)");
        }
        std::printf("\n");
    }
}

// Runs the write on the card and prints its cost beside the least (and, asked, its commands);
// false when it failed.
bool measure(const char* what, Card& card, cardtool::CardSession& session,
             const std::function<int()>& write, bool showCommands) {
    // Has to come before the counters are reset, or the commands that read the card would be
    // charged to the write.
    session.openCard(session.readerIndex());  // listed afresh, as after every dialog
    const simcard::CardModel before = card.card().snapshot();
    card.resetCounts();
    const int code = write();
    const Cost sent = vxtest::sentCost(card.sent(), card.counts());
    // Zero and above count as success.
    if (code < 0) {
        std::printf("  %s failed: %d\n", what, code);
        return false;
    }
    // The minimum follows from what differs between the two snapshots and from the length of the
    // PIN.
    printCost(what, sent,
              vxtest::minimumCost(before, card.card().snapshot(),
                                  std::strlen(cardtool_test::DemoWrites::kPin)));
    if (showCommands) printCommands(card.sent());
    return true;
}

}  // namespace

bool printWriteFigures(bool showCommands) {
    const vxtest::TempDir dir;
    // Points the registry to a file in the temporary directory. Declared after dir, it is
    // destroyed first, so the directory outlasts the setting.
    const vxtest::ScopedEnv registry("VAULTIX_REGISTRY", (dir / "registry.reg").string());
    if (!vxtest::install_kit_profile(dir / "kit", VAULTIX_SOURCE_DIR)) {
        std::printf("writes: cannot install the kit's card profile\n");
        return false;
    }
    std::printf("writes on the demo card (key generation, not counted)...\n");
    const cardtool_test::DemoWrites writes(dir.path());
    auto card = std::make_shared<Card>(
        std::make_shared<simcard::VirtualCard>(simcard::build_card(simcard::demo_profile())));
    platform::attach_virtual_reader(kReader, card);
    bool ok = false;
    {
        // The inner block ends the session before its reader is detached.
        cardtool::CardSession session;
        const cardtool::ReaderList readers = session.establishContext();
        // The && chain skips the remaining writes after a failure. Each lambda asks for p15card()
        // only when it runs, because measure() opens the card again first and a binding fetched
        // earlier could be out of date.
        ok = session.connectToCard(readers.current).code >= 0 &&
             measure(
                 "PKCS#12 import (2048-bit key, one CA certificate)", *card, session,
                 [&] { return writes.importPkcs12(session.p15card()); }, showCommands) &&
             // Counted from the PIN stage: the file stage only reads the card to find the old
             // certificate.
             measure(
                 "certificate update (the PIN stage)", *card, session,
                 [&] {
                     // The callback clears the counters when the PIN stage begins. The snapshot
                     // taken before the file stage still holds, as that stage changes nothing on
                     // the card.
                     return writes.updateCertificate(session.p15card(),
                                                     [&] { card->resetCounts(); });
                 },
                 showCommands) &&
             measure(
                 "key deletion (key, public key, certificate and its CA)", *card, session,
                 [&] { return writes.deleteKey(session.p15card()); }, showCommands);
    }
    platform::detach_virtual_reader(kReader);
    // The list of lines ends with a null pointer, and it is printed even after a failed write.
    for (const char* const* line = vxtest::kMinimumRule; *line; ++line)
        std::printf("  %s\n", *line);
    return ok;
}

}  // namespace bench
