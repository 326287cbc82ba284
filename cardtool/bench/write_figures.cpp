#include "write_figures.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "cardtool/card_session.h"
#include "cardtool/cert_update.h"
#include "cardtool/import.h"
#include "cardtool/key_deletion.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/certificates.h"
#include "testing/counting_card.h"
#include "testing/kit_profile.h"
#include "testing/pkcs12_files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "write_cost.h"

namespace bench {
namespace {

using Card = vxtest::CountingCard<simcard::VirtualCard>;

const char kReader[] = "Vaultix Bench Writer";
const char kPin[] = "1234";
const char kPassword[] = "bench";
const char kLabel[] = "Bench key";

// The key and chain a PKCS#12 file brings, and a renewal of its certificate.
struct Material {
    vxtest::Pkey caKey = vxtest::rsaKey(2048);
    vxtest::Pkey userKey = vxtest::rsaKey(2048);
    vxtest::Cert ca = vxtest::makeCert(caKey.get(), caSpec(), nullptr, nullptr);

    static vxtest::CertSpec caSpec() {
        vxtest::CertSpec spec;
        spec.commonName = "Bench CA";
        spec.ca = true;
        spec.keyUsage = 0x04 | 0x02;  // keyCertSign, cRLSign
        return spec;
    }
    vxtest::Cert user(long serial) const {
        vxtest::CertSpec spec;
        spec.commonName = kLabel;
        spec.keyUsage = 0x80 | 0x20;  // digitalSignature, keyEncipherment
        spec.serial = serial;
        return vxtest::makeCert(userKey.get(), spec, ca.get(), caKey.get());
    }
};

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
    size_t named = 0;
    for (const auto& s : kShown) {
        named += sent.of(s.ins);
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
    session.openCard(session.readerIndex());  // listed afresh, as after every dialog
    const simcard::CardModel before = card.card().snapshot();
    card.resetCounts();
    const int code = write();
    const Cost sent = sentCost(card.sent(), card.counts());
    if (code < 0) {
        std::printf("  %s failed: %d\n", what, code);
        return false;
    }
    printCost(what, sent, minimumCost(before, card.card().snapshot(), std::strlen(kPin)));
    if (showCommands) printCommands(card.sent());
    return true;
}

int importPkcs12(cardtool::CardSession& session, const Material& m, const vxtest::TempDir& dir) {
    const auto file = dir / "bench.p12";
    vxtest::writePkcs12(file, kPassword, m.userKey.get(), m.user(1).get(), {m.ca.get()},
                        vxtest::Pkcs12Cipher::Aes);
    cardtool::ImportFile loaded;
    const cardtool::ImportLoad load = cardtool::loadImportFile(file.string(), kPassword, loaded);
    if (load.code != 0) return load.code < 0 ? load.code : -1;
    return cardtool::importFile(session.p15card(), loaded, kLabel, kPin).code;
}

// Counted from the PIN stage: the file stage only reads the card to find the old certificate.
int updateCertificate(cardtool::CardSession& session, Card& card, const Material& m,
                      const vxtest::TempDir& dir) {
    const auto file = dir / "renewed.cer";
    vxtest::writeDer(file, m.user(2).get());
    cardtool::CertUpdate update(session.p15card());
    const cardtool::UpdateOutcome load = update.load(file.string());
    if (load.code != 0 || !update.matched()) return load.code < 0 ? load.code : -1;
    card.resetCounts();
    return update.update(kPin).code;
}

// Through the one deletion call the window and the command line make (index 0 is the list's
// "Please select a key").
int deleteKey(cardtool::CardSession& session) {
    const cardtool::KeyList keys = cardtool::listKeys(session.p15card());
    for (size_t i = 0; i < keys.keys.size(); ++i)
        if (keys.keys[i].label == kLabel)
            return cardtool::deleteKey(session.p15card(), keys, static_cast<int>(i) + 1, kPin).code;
    return -1;
}

}  // namespace

bool printWriteFigures(bool showCommands) {
    const vxtest::TempDir dir;
    const vxtest::ScopedEnv registry("VAULTIX_REGISTRY", (dir / "registry.reg").string());
    if (!vxtest::install_kit_profile(dir / "kit", VAULTIX_SOURCE_DIR)) {
        std::printf("writes: cannot install the kit's card profile\n");
        return false;
    }
    std::printf("writes on the demo card (key generation, not counted)...\n");
    const Material material;
    auto card = std::make_shared<Card>(
        std::make_shared<simcard::VirtualCard>(simcard::build_card(simcard::demo_profile())));
    platform::attach_virtual_reader(kReader, card);
    bool ok = false;
    {
        cardtool::CardSession session;
        const cardtool::ReaderList readers = session.establishContext();
        ok = session.connectToCard(readers.current).code >= 0 &&
             measure("PKCS#12 import (2048-bit key, one CA certificate)", *card, session,
                     [&] { return importPkcs12(session, material, dir); }, showCommands) &&
             measure("certificate update (the PIN stage)", *card, session,
                     [&] { return updateCertificate(session, *card, material, dir); },
                     showCommands) &&
             measure("key deletion (key, public key, certificate and its CA)", *card, session,
                     [&] { return deleteKey(session); }, showCommands);
    }
    platform::detach_virtual_reader(kReader);
    for (const char* const* line = kMinimumRule; *line; ++line)
        std::printf("  %s\n", *line);
    return ok;
}

}  // namespace bench
