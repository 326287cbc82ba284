// The writes on the demo card, counted (the bench's scenario and its counting helper): each
// write sequence verifies the PIN once, lists the application once at most, selects no file
// that is selected already and reads no file twice, and stays within the commands it takes
// now. A card that answers a write with 69 82 (it no longer holds the PIN) has the PIN verified
// once more and the write sent again, once: the card ends as without the refusal; refused again,
// the sequence ends there.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "cardlib/errors.h"
#include "cardtool_test/demo_writes.h"
#include "delete_fixture.h"
#include "testing/card_files.h"
#include "testing/faulty_card.h"
#include "testing/write_cost.h"

using namespace cardtool_test;

namespace {

using Bytes = std::vector<uint8_t>;

enum class Write { Import, Update, Deletion };

struct Counted {
    Write write;
    const char* name;
    size_t atMost;     // commands the write takes now on the demo card
    bool atMinimum;    // as few as the card allows for its change of files
    size_t listFiles;  // LIST FILES at most
};

constexpr Counted kCounted[] = {
    {Write::Import, "import", 40, false, 1},
    {Write::Update, "update", 4, true, 0},
    {Write::Deletion, "deletion", 24, false, 0},
};

constexpr uint8_t kSelect = 0xA4, kRead = 0xB0, kVerify = 0x20, kList = 0x16, kCreate = 0xE0,
                  kDelete = 0xE4;

const DemoWrites& demoWrites() {
    static const DemoWrites writes([] {
        const auto dir = tempRoot() / "demo-writes";
        std::filesystem::create_directories(dir);
        return dir;
    }());
    return writes;
}

// A SELECT's path from the MF (P1 08), or empty.
Bytes selectedPath(const Bytes& apdu) {
    if (apdu.size() < 5 || apdu[1] != kSelect || apdu[2] != 0x08) return {};
    const size_t lc = apdu[4];
    return apdu.size() >= 5 + lc ? Bytes(apdu.begin() + 5, apdu.begin() + 5 + lc) : Bytes{};
}

std::string hex(const Bytes& bytes) {
    std::string out;
    char byte[3];
    for (uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X", b);
        out += byte;
    }
    return out;
}

// SELECTs of the file selected last, with nothing between that selects another (CREATE FILE
// and DELETE FILE change the current file), and files read a second time.
std::vector<std::string> repeatedWork(const std::vector<Bytes>& sent) {
    std::vector<std::string> out;
    Bytes current;
    std::set<Bytes> read;
    for (const Bytes& apdu : sent) {
        const uint8_t ins = apdu.size() > 1 ? apdu[1] : 0;
        if (ins == kCreate || ins == kDelete) current.clear();
        if (ins == kRead && !current.empty() && !read.insert(current).second)
            out.push_back("read again: " + hex(current));
        if (ins != kSelect) continue;
        const Bytes path = selectedPath(apdu);
        if (!path.empty() && path == current) out.push_back("selected again: " + hex(path));
        current = path;
    }
    return out;
}

size_t countOf(const std::vector<Bytes>& sent, uint8_t ins) {
    size_t n = 0;
    for (const Bytes& apdu : sent)
        n += apdu.size() > 1 && apdu[1] == ins;
    return n;
}

class WriteCounts : public WriteTest {
  protected:
    struct Run {
        int code = 0;
        std::vector<Bytes> sent;
        simcard::CardModel after;
    };

    // The write on a card that starts as `start`, its n-th card write answered with sw (times
    // in a row); the commands counted from the write's start (the update's from its PIN stage).
    Run run(Write write, const simcard::CardModel& start, int failAt = 0, uint16_t sw = 0x6982,
            int times = 1) {
        detachReaders();
        auto card = std::make_shared<simcard::VirtualCard>(start);
        auto faulty = std::make_shared<vxtest::FaultyCard>(card);
        auto counting = std::make_shared<vxtest::CountingCard<vxtest::FaultyCard>>(faulty);
        platform::attach_virtual_reader(readerName(0), counting);
        readers = session.establishContext();
        Run r;
        if (session.connectToCard(0).code < 0) {
            ADD_FAILURE() << "no connection";
            r.code = -1;
            return r;
        }
        faulty->fail_write(failAt, sw, times);
        counting->resetCounts();
        sc_pkcs15_card_t* p15 = session.p15card();
        switch (write) {
            case Write::Import:
                r.code = demoWrites().importPkcs12(p15);
                break;
            case Write::Update:
                r.code = demoWrites().updateCertificate(p15, [&] { counting->resetCounts(); });
                break;
            case Write::Deletion:
                r.code = demoWrites().deleteKey(p15);
                break;
        }
        r.sent = counting->sent();
        r.after = card->snapshot();
        injected = faulty->injected();
        return r;
    }

    // The card before each write: the demo card, then each write's result in turn.
    const simcard::CardModel& before(Write write) {
        if (starts.empty()) {
            simcard::CardModel card = vxtest::demoCard();
            for (const Write w : {Write::Import, Write::Update, Write::Deletion}) {
                starts[w] = card;
                const Run r = run(w, card);
                EXPECT_GE(r.code, 0) << static_cast<int>(w);
                card = r.after;
                finals[w] = card;
            }
        }
        return starts.at(write);
    }
    const simcard::CardModel& after(Write write) {
        before(write);
        return finals.at(write);
    }

    std::map<Write, simcard::CardModel> starts, finals;
    bool injected = false;
};

TEST_F(WriteCounts, EachWriteSequenceDoesItsWorkOnce) {
    for (const Counted& c : kCounted) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.write, before(c.write));
        ASSERT_GE(r.code, 0);
        const vxtest::Cost sent = vxtest::sentCost(r.sent, {});
        const vxtest::Cost least = vxtest::minimumCost(before(c.write), r.after, 4);
        EXPECT_EQ(countOf(r.sent, kVerify), 1u) << "one VERIFY per write sequence";
        EXPECT_LE(countOf(r.sent, kList), c.listFiles);
        EXPECT_EQ(repeatedWork(r.sent), std::vector<std::string>{});
        EXPECT_LE(sent.total(), c.atMost) << "the minimum is " << least.total();
        if (c.atMinimum) {
            EXPECT_EQ(sent.total(), least.total());
        }
    }
}

TEST_F(WriteCounts, PinAskedForAgainIsVerifiedOnceMoreAndTheWriteGoesOn) {
    for (const Counted& c : kCounted) {
        const auto expected = vxtest::cardFiles(after(c.write));
        int asked = 0;
        for (int n = 1; n < 40; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", write " + std::to_string(n) + " refused");
            const Run r = run(c.write, before(c.write), n);
            if (!injected) break;
            ++asked;
            EXPECT_GE(r.code, 0);
            EXPECT_EQ(countOf(r.sent, kVerify), 2u);
            EXPECT_EQ(vxtest::changedFiles(expected, vxtest::cardFiles(r.after)),
                      std::vector<std::string>{});
        }
        EXPECT_GE(asked, 1) << c.name;
    }
}

TEST_F(WriteCounts, PinAskedForTwiceEndsTheSequenceWithNothingWritten) {
    for (const Counted& c : kCounted) {
        SCOPED_TRACE(c.name);
        const Run r = run(c.write, before(c.write), 1, 0x6982, 2);
        EXPECT_EQ(r.code, SC_ERROR_SECURITY_STATUS_NOT_SATISFIED);
        EXPECT_EQ(countOf(r.sent, kVerify), 2u) << "verified again once, not more";
        EXPECT_EQ(
            vxtest::changedFiles(vxtest::cardFiles(before(c.write)), vxtest::cardFiles(r.after)),
            std::vector<std::string>{});
    }
}

}  // namespace
