// What the library knows of a locked card, seen in the commands it sends: under the lock a
// file that is current is not selected again and a verified PIN is not asked for, and every
// way the card's state can change behind that knowledge (the lock let go, a failed command, a
// file deleted, a 69 82 answer) has the card asked again. A DF named for reading while one of
// its files is current is selected, so the read finds no file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pin.h"
#include "testing/case_names.h"
#include "testing/counting_card.h"
#include "testing/faulty_card.h"

namespace {

using cardlib_test::CardTest;

enum class Op {
    Lock,
    Unlock,
    Read,         // sc_pkcs15_read_file of the path
    Verify,       // the user PIN, right
    VerifyWrong,  // the user PIN, wrong
    ChangeWrong,  // CHANGE REFERENCE DATA with a wrong old value
    PinStatus,    // VERIFY without a value
    Delete,       // sc_delete_file of the path
    Refuse6982,   // the card answers the next write with 69 82
};

struct Step {
    Op op;
    const char* path = "";
    bool ok = true;  // the call succeeds
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string sent;  // the instructions sent, "A4 B0 ..."
};

const char kOdf[] = "3F0050155031";
const char kTokenInfo[] = "3F0050155032";
const char kApp[] = "3F005015";
const char kCert[] = "3F0050155501";
const char kMissing[] = "3F005015ABCD";

const Case kCases[] = {
    {"no lock, no knowledge", {{Op::Read, kOdf}, {Op::Read, kOdf}}, "A4 B0 A4 B0"},
    {"the current file is not selected again",
     {{Op::Lock}, {Op::Read, kOdf}, {Op::Read, kOdf}},
     "A4 B0 B0"},
    {"a lock taken again starts afresh",
     {{Op::Lock}, {Op::Read, kOdf}, {Op::Unlock}, {Op::Lock}, {Op::Read, kOdf}},
     "A4 B0 A4 B0"},
    {"another file between",
     {{Op::Lock}, {Op::Read, kOdf}, {Op::Read, kTokenInfo}, {Op::Read, kOdf}},
     "A4 B0 A4 B0 A4 B0"},
    {"the DF of the file read serves a VERIFY of its PIN",
     {{Op::Lock}, {Op::Read, kOdf}, {Op::Verify}},
     "A4 B0 20"},
    {"a DF named for reading is selected: no file of it is read",
     {{Op::Lock}, {Op::Verify}, {Op::Read, kOdf}, {Op::Read, kApp, false}},
     "A4 20 A4 B0 A4 B0"},
    {"a failed command forgets the files",
     {{Op::Lock}, {Op::Read, kOdf}, {Op::Read, kMissing, false}, {Op::Read, kOdf}},
     "A4 B0 A4 A4 B0"},
    {"a PIN verified under the lock is not asked for",
     {{Op::Lock}, {Op::Verify}, {Op::PinStatus}},
     "A4 20"},
    {"without the lock the card is asked", {{Op::Verify}, {Op::PinStatus}}, "A4 20 A4 20"},
    {"a wrong PIN is not taken as verified",
     {{Op::Lock}, {Op::VerifyWrong, "", false}, {Op::PinStatus, "", false}},
     "A4 20 A4 20"},
    {"a refused PIN change is not taken as verified",
     {{Op::Lock}, {Op::Verify}, {Op::ChangeWrong, "", false}, {Op::PinStatus, "", false}},
     "A4 20 24 A4 20"},
    {"a deleted file leaves its DF current and no file",
     {{Op::Lock},
      {Op::Verify},
      {Op::Read, kOdf},
      {Op::Delete, kCert},
      {Op::PinStatus},
      {Op::Read, kOdf}},
     "A4 20 A4 B0 E4 A4 B0"},
    {"69 82 forgets the PIN and the files",
     {{Op::Lock}, {Op::Verify}, {Op::Refuse6982}, {Op::Delete, kCert, false}, {Op::PinStatus}},
     "A4 20 E4 A4 20"},
};

class CardKnowledge : public CardTest, public ::testing::WithParamInterface<Case> {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        auto virtualCard = std::make_shared<simcard::VirtualCard>(vxtest::demoCard());
        faulty = std::make_shared<vxtest::FaultyCard>(virtualCard);
        counting = std::make_shared<vxtest::CountingCard<vxtest::FaultyCard>>(faulty);
        platform::attach_virtual_reader(cardlib_test::kReader, counting);
        ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
        sc_reader_t* reader = find_reader(cardlib_test::kReader);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
        counting->resetCounts();
    }

    int perform(const Step& s) {
        sc_path_t path;
        sc_format_path(s.path, &path);
        sc_pkcs15_object_t* pin = object(SC_PKCS15_TYPE_AUTH_PIN);
        switch (s.op) {
            case Op::Lock:
                return sc_lock(card);
            case Op::Unlock:
                return sc_unlock(card);
            case Op::Read: {
                u8* data = nullptr;
                size_t len = 0;
                const int r = sc_pkcs15_read_file(p15, &path, &data, &len);
                std::free(data);
                return r;
            }
            case Op::Verify:
                return sc_pkcs15_verify_pin(p15, pin, reinterpret_cast<const u8*>("1234"), 4);
            case Op::VerifyWrong:
                return sc_pkcs15_verify_pin(p15, pin, reinterpret_cast<const u8*>("9999"), 4);
            case Op::ChangeWrong:
                return sc_pkcs15_change_pin(p15, pin, reinterpret_cast<const u8*>("9999"), 4,
                                            reinterpret_cast<const u8*>("2468"), 4);
            case Op::PinStatus:
                return sc_pkcs15_pin_status(p15, pin);
            case Op::Delete:
                return sc_delete_file(card, &path);
            case Op::Refuse6982:
                faulty->fail_write(1, 0x6982);
                return 0;
        }
        return SC_ERROR_INTERNAL;
    }

    std::string sent() const {
        std::string out;
        char ins[4];
        for (const auto& apdu : counting->sent()) {
            std::snprintf(ins, sizeof ins, "%02X", apdu.size() > 1 ? apdu[1] : 0);
            out += (out.empty() ? "" : " ") + std::string(ins);
        }
        return out;
    }

    std::shared_ptr<vxtest::FaultyCard> faulty;
    std::shared_ptr<vxtest::CountingCard<vxtest::FaultyCard>> counting;
};

TEST_P(CardKnowledge, CommandsSent) {
    const Case& c = GetParam();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const int r = perform(c.steps[i]);
        EXPECT_EQ(r >= 0, c.steps[i].ok) << "step " << i << ": " << r;
    }
    while (card->lock_count > 0)
        sc_unlock(card);
    EXPECT_EQ(sent(), c.sent);
}

INSTANTIATE_TEST_SUITE_P(Table, CardKnowledge, ::testing::ValuesIn(kCases), vxtest::ByName());

}  // namespace
