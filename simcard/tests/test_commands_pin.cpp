// VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER: tables of steps with status words.
// The test card's PIN is 1234 (31323334, reference 1 in DF 5015, P2 81, 3 tries), its
// unblocking code 12345678 (reference 2, 10 tries).
#include "card_fixture.h"

namespace simcard::test {
namespace {

// The snapshot is static so that the returned reference outlives the call. The next call
// overwrites it, so read the result before calling again. DF 5015 and PIN 1 must exist, because
// both pointers are followed unchecked.
const PinObject& user_pin(const VirtualCard& card) {
    static CardModel snapshot;
    snapshot = card.snapshot();
    return *snapshot.find({0x5015})->pin(1);
}

class PinCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        card = std::make_shared<VirtualCard>(vxtest::demoCard());
        // P2 81 means PIN 1 of the current DF, so without this SELECT the steps would look for the
        // PIN in the wrong place.
        tx(*card, "00A4080C025015");
    }
    std::shared_ptr<VirtualCard> card;
};

TEST_F(PinCommands, VerifyCases) {
    // The last digit of 63Cx is the number of tries left, and a query without data reads it
    // without using one up. One counter runs through the table: a wrong value takes it from 3 to 2
    // and also drops the verified state, and the right PIN puts it back to 3.
    run_steps(*card, {
                         {"status query", "00200081", "63C3"},
                         {"wrong PIN", "002000810431313131", "63C2"},
                         {"status after a wrong PIN", "00200081", "63C2"},
                         {"right PIN restores the tries", "002000810431323334", "9000"},
                         {"status when verified", "00200081", "9000"},
                         {"PIN with a trailing byte is wrong", "00200081053132333400", "63C2"},
                         {"wrong try unverifies", "00200081", "63C2"},
                         {"right PIN", "002000810431323334", "9000"},
                         {"P1 not 00", "002001810431323334", "6A86"},
                         {"no such PIN in the DF", "002000850431323334", "6A88"},
                         {"no global PIN in the MF", "002000010431323334", "6A88"},
                     });
}

TEST_F(PinCommands, ThreeWrongTriesBlockAndTheUnblockingCodeRestores) {
    // The PIN and its unblocking code count separately: the PIN reaches 0, then one wrong code
    // takes the other counter from 10 to 9. The 0D (13) data bytes are the 8-byte code followed by
    // the new five-digit PIN. Unblocking restores the three tries but does not verify, so the
    // query gives 63C3 and not 9000.
    run_steps(*card, {
                         {"wrong 1", "002000810439393939", "63C2"},
                         {"wrong 2", "002000810439393939", "63C1"},
                         {"wrong 3", "002000810439393939", "63C0"},
                         {"blocked even for the right PIN", "002000810431323334", "6983"},
                         {"status when blocked", "00200081", "6983"},
                         {"change refused when blocked", "0024008109313233343535353535", "6983"},
                         {"wrong unblocking code", "002C00810D38383838383838383535353535", "63C9"},
                         {"unblocking code too short", "002C00810431323334", "6700"},
                         {"unblock with a new PIN", "002C00810D31323334353637383535353535", "9000"},
                         {"the new PIN is not verified yet", "00200081", "63C3"},
                         {"old PIN gone", "002000810431323334", "63C2"},
                         {"new PIN works", "0020008105 3535353535", "9000"},
                         {"unblocking a PIN that is not blocked",
                          "002C00810D31323334353637383636363636", "6985"},
                         {"unknown P1", "002C02810D31323334353637383636363636", "6A86"},
                     });
    // Verifying the new PIN restored the full count, and the two refused unblocking commands after
    // it must not change it.
    EXPECT_EQ(user_pin(*card).tries_left, 3);
}

TEST_F(PinCommands, ResetRetryCounterWithTheCodeOnlyKeepsThePin) {
    for (int i = 0; i < 3; ++i)
        tx(*card, "002000810439393939");
    // With P1 01 the data is the 8-byte code alone, so the old PIN stays and only its tries are
    // restored.
    run_steps(*card, {
                         {"code only", "002C01810831323334353637 38", "9000"},
                         {"old PIN valid again", "002000810431323334", "9000"},
                     });
}

TEST_F(PinCommands, UnblockingCodeBlocksAfterItsTries) {
    for (int i = 0; i < 3; ++i)
        tx(*card, "002000810439393939");
    // The code has 10 tries, so the ten wrong ones answer 63C9 down to 63C0; %X keeps the count to
    // a single digit.
    for (int left = 9; left >= 0; --left) {
        char expected[5];
        std::snprintf(expected, sizeof expected, "63C%X", left);
        EXPECT_EQ(tx(*card, "002C00810D38383838383838383535353535"), expected);
    }
    // This is the right code, refused because its own counter is at 0.
    EXPECT_EQ(tx(*card, "002C00810D31323334353637383535353535"), "6983");
}

TEST_F(PinCommands, ChangeReferenceDataCases) {
    // P1 00 takes the old value followed directly by the new one; P1 01 takes only the new one and
    // relies on an earlier VERIFY. A wrong old value uses the same counter as VERIFY: 63C2 from
    // one is followed by 63C1 from the other. Four bytes with P1 00 are used up by the old PIN and
    // leave nothing for the new one, hence 6700.
    run_steps(*card, {
                         {"new value only needs the PIN verified", "002401810435353535", "6982"},
                         {"old and new", "002400810831323334 35353535", "9000"},
                         {"new PIN verified by the change", "00200081", "9000"},
                         {"old PIN gone", "002000810431323334", "63C2"},
                         {"wrong old value", "002400810839393939 36363636", "63C1"},
                         {"old value only", "002400810435353535", "6700"},
                         {"verify the new PIN", "002000810435353535", "9000"},
                         {"new value only", "0024018104 36363636", "9000"},
                         {"new value too short", "0024018103 373737", "6A80"},
                         {"new value too long", "0024018109 373737373737373737", "6A80"},
                         {"no data", "00240181", "6700"},
                         {"unknown P1", "0024028104 36363636", "6A86"},
                         {"unknown PIN", "0024018504 36363636", "6A88"},
                     });
    // The reset drops the verified state and the current DF, so the VERIFY below really compares
    // the stored value. It shows that 36363636 was kept and that the refused changes after it had
    // no effect.
    card->reset();
    tx(*card, "00A4080C025015");
    EXPECT_EQ(tx(*card, "002000810436363636"), "9000");
}

TEST(PinVariants, PaddedPinComparesThePaddedValue) {
    CardProfile p = vxtest::testProfile();
    p.keys.clear();
    p.pin_pad_char = 0xFF;
    p.pin_max_length = 8;
    VirtualCard card(build_card(p));
    tx(card, "00A4080C025015");
    // The stored value is the four digits filled up with FF to 8 bytes, and the card compares all
    // 8. The terminal has to send the padding itself, for a new PIN too, or the change gives 6A80.
    run_steps(card, {
                        {"unpadded value is wrong", "002000810431323334", "63C2"},
                        {"padded value", "002000810831323334FFFFFFFF", "9000"},
                        {"new padded value", "002401810835353535FFFFFFFF", "9000"},
                        {"unpadded new value refused", "002401810435353535", "6A80"},
                    });
}

TEST(PinVariants, PinWithoutPathLivesInTheMaster) {
    CardProfile p = vxtest::testProfile();
    p.keys.clear();
    p.pin_local = false;
    VirtualCard card(build_card(p));
    // P2 without the top bit addresses the PIN in the MF, whichever DF is current. The same
    // reference with 81 is looked up in 5015 alone and not found. The verified state survives the
    // SELECT, as the last query shows.
    run_steps(card, {
                        {"global PIN", "002000010431323334", "9000"},
                        {"select the application", "00A4080C025015", "9000"},
                        {"no PIN local to the application", "002000810431323334", "6A88"},
                        {"the global PIN from inside the application", "00200001", "9000"},
                    });
}

}  // namespace
}  // namespace simcard::test
