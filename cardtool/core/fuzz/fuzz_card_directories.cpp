// The card-data rule on cards whose directory files are the fuzzer's: the demo card with its
// ODF, TokenInfo, EF.DIR, AODF, PrKDF, PuKDF, CDF or a DODF (4405) replaced. The reads (list,
// every certificate read, check without fix) must leave the card's files as they were; check
// with fix, answering yes to everything but keys, must leave every file an entry named.
//
// Input: records of a slot byte (which file), a 2-byte length and the file's bytes.
// VXFUZZ_SEED_DIR=DIR writes a seed per damage kind of testing/damaged_cards.h and exits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "cardtool/card_session.h"
#include "cardtool/cert_read.h"
#include "cardtool/check_fix.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "testing/card_files.h"
#include "testing/cards.h"
#include "testing/damaged_cards.h"
#include "testing/kit_profile.h"
#include "vxfuzz/scratch_folder.h"

namespace {

const char kReader[] = "Fuzz Reader";
const simcard::FilePath kSlots[] = {simcard::layout::kOdf,   simcard::layout::kTokenInfo,
                                    simcard::layout::kDir,   simcard::layout::kAodf,
                                    simcard::layout::kPrkdf, simcard::layout::kPukdf,
                                    simcard::layout::kCdf,   {0x5015, 0x4405}};
constexpr size_t kSlotCount = sizeof kSlots / sizeof kSlots[0];

simcard::CardModel cardOf(const uint8_t* data, size_t size) {
    simcard::CardModel card = vxtest::demoCard();
    while (size >= 3) {
        const simcard::FilePath& slot = kSlots[data[0] % kSlotCount];
        const size_t length = std::min<size_t>(size - 3, (size_t(data[1]) << 8) | data[2]);
        simcard::FileNode* node = card.find(slot);
        if (!node || node->type == simcard::FileType::Ef)
            card.put_file(slot, simcard::Bytes(data + 3, data + 3 + length));
        data += 3 + length;
        size -= 3 + length;
    }
    return card;
}

void writeSeeds(const char* dir) {
    const simcard::CardModel& demo = vxtest::demoCard();
    for (const auto& kind : vxtest::damageKinds()) {
        const simcard::CardModel card = vxtest::damagedCard(kind);
        std::string seed;
        for (size_t i = 0; i < kSlotCount; ++i) {
            const simcard::FileNode* was = demo.find(kSlots[i]);
            const simcard::FileNode* is = card.find(kSlots[i]);
            if (!is || is->type != simcard::FileType::Ef || (was && was->data == is->data))
                continue;
            seed += char(i);
            seed += char(is->data.size() >> 8);
            seed += char(is->data.size() & 0xFF);
            seed.append(is->data.begin(), is->data.end());
        }
        // The crowded cards' directories name files the demo card lacks: no seeds of them.
        if (!seed.empty() && seed.size() <= 2048)
            std::ofstream(std::string(dir) + "/" + kind.name, std::ios::binary) << seed;
    }
    std::exit(0);
}

// The card in the fuzz reader listed, as vaultix opens it; the session bound when it binds.
cardtool::CardListing open(cardtool::CardSession& session) {
    session.establishContext();
    for (int i = 0; i < session.readerCount(); ++i)
        if (session.readerName(i) == kReader) return session.openCard(i);
    return {};
}

void fail(const char* rule, const std::vector<std::string>& what) {
    std::fprintf(stderr, "card-data rule broken by %s:\n", rule);
    for (const auto& w : what)
        std::fprintf(stderr, "  %s\n", w.c_str());
    std::abort();
}

// check as vaultix runs it: without a PIN it only counts; with --fix --yes it removes what
// loses nothing in use and leaves keys.
void runCheck(sc_pkcs15_card_t* p15, const char* pin) {
    cardtool::CheckFix check;
    check.setCard(p15);
    if (!check.startCheck(pin)) return;
    for (int steps = 0; check.waiting() && steps < 200; ++steps) {
        if (*pin && !check.waitingForKeyRemoval()) {
            const uint32_t counted = check.state().fixed + check.state().remaining;
            check.fix();
            if (check.state().fixed + check.state().remaining == counted) return;
            check.continueCheck();
        } else {
            check.ignore();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* seeds = std::getenv("VXFUZZ_SEED_DIR")) writeSeeds(seeds);
    static vxfuzz::ScratchFolder scratch("fuzz_card_directories");
    setenv("VAULTIX_REGISTRY", (scratch.path() + "/registry.reg").c_str(), 1);
    setenv("VAULTIX_DRIVES", (scratch.path() + "/drives").c_str(), 1);
    setenv("HOME", scratch.path().c_str(), 1);
    setenv("VAULTIX_PCSCLITE", "none", 1);
    if (!vxtest::install_kit_profile(scratch.path() + "/kit", VAULTIX_SOURCE_DIR)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const simcard::CardModel before = cardOf(data, size);
    auto card = std::make_shared<simcard::VirtualCard>(before);
    platform::attach_virtual_reader(kReader, card);
    {
        cardtool::CardSession session;
        const cardtool::CardListing listing = open(session);
        if (session.p15card()) {
            for (const auto& item : listing.items)
                cardtool::readCertificate(session, item.id);
            runCheck(session.p15card(), "");
        }
    }
    const auto changed =
        vxtest::changedFiles(vxtest::cardFiles(before), vxtest::cardFiles(card->snapshot()));
    if (!changed.empty()) fail("a read", changed);
    {
        cardtool::CardSession session;
        open(session);
        if (session.p15card()) runCheck(session.p15card(), "1234");
    }
    const simcard::CardModel after = card->snapshot();
    auto broken = vxtest::namedFileViolations(before, after, {});
    for (auto& v : vxtest::unusedFileViolations(before, after, false))
        broken.push_back(v);
    if (!broken.empty()) fail("check --fix --yes", broken);
    platform::detach_virtual_reader(kReader);
    return 0;
}
