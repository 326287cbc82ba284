// ChangeUnblockDialog's checks and card operations on a virtual card.
#include <cstring>

#include "cardlib/pin.h"
#include "cardtool/pin_change.h"
#include "cardtool/pin_helpers.h"
#include "session_fixture.h"
#include "testing/case_names.h"

using namespace cardtool;
using namespace cardtool_test;

namespace {

// Runs the PIN dialog's logic without a dialog: first the pure text checks on the three fields,
// then change and unblock against a virtual card. Table rows go through checkPinFields, which
// needs no card. The card tests share one connected session per test, so tries spent by one call
// are still spent at the next, and the order of calls within a test matters. Results come back as
// a PinOutcome, whose flags tell the dialog what to show, clear and focus. The last suite looks at
// the key cache, which is global and has to be emptied after each case.
struct FieldCase {
    const char* first;
    const char* newPin;
    const char* confirm;
    const char* message;  // null: every check passes
    bool clearNew;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in FieldCase's namespace.
// Only the three inputs are printed, so two rows with the same inputs could not be told apart.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << '"' << c.first << '|' << c.newPin << '|' << c.confirm << '"';
}

class PinFieldChecks : public ::testing::TestWithParam<FieldCase> {};

// The expected message is that of the first check to fail, so rows that break several rules pin
// the order. For example "123" with "123456789" is both too short and too long, and must report
// too short.
TEST_P(PinFieldChecks, FirstFailingCheckGivesItsMessage) {
    const FieldCase& c = GetParam();
    PinOutcome o = checkPinFields(c.first, c.newPin, c.confirm);
    // A passing row must return here: the checks below would build an expectation from a null
    // message.
    if (!c.message) {
        EXPECT_EQ(o.result, 0);
        EXPECT_FALSE(o.showMessage);
        return;
    }
    EXPECT_EQ(o.result, kFieldsRejected);
    EXPECT_TRUE(o.showMessage);
    EXPECT_EQ(o.message, c.message);
    // Only a mismatch or a too easy PIN asks for the new PIN fields to be emptied. After the other
    // errors the typed text stays, and the first field is kept in every rejected row.
    EXPECT_EQ(o.clearNew, c.clearNew);
    EXPECT_FALSE(o.clearFirst);
    EXPECT_FALSE(o.closeReadsClose);
}

// The rows follow the order of the checks: empty, too short, too long, non-digit, different, too
// easy. They also fix the length limits: 3 digits fail and 4 pass, 8 pass and 9 fail.
INSTANTIATE_TEST_SUITE_P(
    Order, PinFieldChecks,
    ::testing::Values(FieldCase{"", "", "", "Please fill in all fields", false},
                      FieldCase{"1234", "5678", "", "Please fill in all fields", false},
                      FieldCase{"12", "", "5678", "Please fill in all fields", false},
                      FieldCase{"123", "5678", "5678", "PIN or PUK too short", false},
                      FieldCase{"1234", "567", "5678", "PIN or PUK too short", false},
                      FieldCase{"123456789", "5678", "5678", "PIN or PUK too long", false},
                      FieldCase{"123", "123456789", "5678", "PIN or PUK too short", false},
                      FieldCase{"1234", "56a8", "56a8", "Only digits are allowed", false},
                      FieldCase{"12 4", "5678", "5678", "Only digits are allowed", false},
                      FieldCase{"1234", "56789", "5678", "The new PINs are different", true},
                      FieldCase{"1234", "5678", "5679", "The new PINs are different", true},
                      FieldCase{"5678", "1234", "1234", "New PIN too easy", true},
                      FieldCase{"5678", "0000", "0000", "New PIN too easy", true},
                      FieldCase{"5678", "1111", "1111", "New PIN too easy", true},
                      FieldCase{"1234", "5678", "5678", nullptr, false},
                      FieldCase{"12345678", "87654321", "87654321", nullptr, false}),
    vxtest::ByPrinted());

TEST(PinHelpers, HasNonDigit) {
    EXPECT_FALSE(hasNonDigit(""));
    EXPECT_FALSE(hasNonDigit("0123456789"));
    EXPECT_TRUE(hasNonDigit("12a4"));
    EXPECT_TRUE(hasNonDigit("-123"));
    // The view gets its length, 4, explicitly, because building it from the pointer alone would
    // stop at the NUL and see just "12", which is all digits. The literal is split so that the 4
    // is not read as part of the octal escape.
    EXPECT_TRUE(
        hasNonDigit(std::string_view("12\0"
                                     "4",
                                     4)));
}

class PinCardTest : public SessionTest {
  protected:
    // Precondition of the card tests: connected, with a user PIN found. It has to return void
    // because the ASSERT macros leave the function without a value.
    void open(const simcard::CardModel& model) {
        CardListing l = connectTo(model);
        ASSERT_GT(l.code, 0) << l.output.text();
        ASSERT_NE(session.userPin(), nullptr);
    }
    // Whether the card accepts the PIN now (a fresh VERIFY).
    int verify(const char* pin) {
        return sc_pkcs15_verify_pin(session.p15card(), session.userPin(),
                                    reinterpret_cast<const u8*>(pin), std::strlen(pin));
    }
    // The new PIN is passed as its own confirmation too, so the "different" check cannot fire here
    // and the other field checks still can.
    PinOutcome change(const char* first, const char* newPin) {
        return changeUnblock(PinMode::Change, session.p15card(), session.userPin(), first, newPin,
                             newPin);
    }
    PinOutcome unblock(const char* puk, const char* newPin) {
        return changeUnblock(PinMode::Unblock, session.p15card(), session.userPin(), puk, newPin,
                             newPin);
    }
};

// After success both the old and the new PIN are wiped from the fields, and the dialog is
// finished: the button reads Close and gets the focus.
void expectSuccess(const PinOutcome& o, const char* message) {
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.cardCode, 0);
    EXPECT_EQ(o.message, message);
    EXPECT_TRUE(o.clearFirst);
    EXPECT_TRUE(o.clearNew);
    EXPECT_TRUE(o.closeReadsClose);
    EXPECT_TRUE(o.focusClose);
}

// After a refusal by the card only the first field is cleared. The new PIN stays, so the user can
// retry by retyping the PIN or PUK alone.
void expectCardFailure(const PinOutcome& o, int code, const char* message) {
    EXPECT_EQ(o.result, code);
    EXPECT_EQ(o.cardCode, code);
    EXPECT_TRUE(o.showMessage);
    EXPECT_EQ(o.message, message);
    EXPECT_TRUE(o.clearFirst);
    EXPECT_FALSE(o.clearNew);
    EXPECT_FALSE(o.closeReadsClose);
}

TEST_F(PinCardTest, ChangeTakesTheNewPin) {
    open(vxtest::demoCard());
    expectSuccess(change("1234", "2468"), "PIN change successful");
    EXPECT_EQ(verify("2468"), 0);
    // The old PIN must now be refused as wrong, which shows it was replaced and not merely joined
    // by the new one.
    EXPECT_EQ(verify("1234"), -1214);
}

// The card starts with three tries. Two wrong PINs leave 2 and then 1; the third uses up the last,
// still with the wrong-PIN code but a different message. From then on even the right PIN, "1234",
// is refused as blocked.
TEST_F(PinCardTest, WrongPinTellsTheTriesLeft) {
    open(vxtest::demoCard());
    expectCardFailure(change("9999", "2468"), -1214, "Wrong PIN (2 tries remaining)\n");
    expectCardFailure(change("9999", "2468"), -1214, "Wrong PIN (1 tries remaining)\n");
    expectCardFailure(change("9999", "2468"), -1214, "Wrong PIN, PIN blocked");
    expectCardFailure(change("1234", "2468"), -1212, "PIN blocked");
}

TEST_F(PinCardTest, LastTryBlocks) {
    // The arguments are the tries left for the PIN and for its unblocking code, so a single wrong
    // PIN blocks this card.
    const simcard::CardModel card = vxtest::cardWithTries(1, 10);
    open(card);
    expectCardFailure(change("9999", "2468"), -1214, "Wrong PIN, PIN blocked");
}

TEST_F(PinCardTest, FieldChecksComeBeforeTheCard) {
    open(vxtest::demoCard());
    PinOutcome o = change("123", "2468");
    EXPECT_EQ(o.message, "PIN or PUK too short");
    EXPECT_EQ(o.cardCode, 0);
    // "9999" is not the card's PIN, so this call would cost a try if it got past the field checks.
    o = change("9999", "1234");
    EXPECT_EQ(o.message, "New PIN too easy");
    // No wrong try was spent.
    expectCardFailure(change("9999", "2468"), -1214, "Wrong PIN (2 tries remaining)\n");
}

TEST_F(PinCardTest, ChangeFindsTheUserPinWhenTheUnblockingCodeIsListedFirst) {
    const simcard::CardModel card = vxtest::unblockingFirstCard();
    open(card);
    expectSuccess(change("1234", "2468"), "PIN change successful");
    EXPECT_EQ(verify("2468"), 0);
}

// changeUserPin looks for the user PIN itself. open() cannot be used here, since it requires a
// user PIN; the steps are done by hand and only the binding is required.
TEST_F(PinCardTest, ChangeWithoutUserPinSaysNothing) {
    const simcard::CardModel card = vxtest::soPinOnlyCard();
    attachReaders({&card});
    session.establishContext();
    session.connectToCard(0);
    ASSERT_NE(session.p15card(), nullptr);
    PinOutcome o = changeUserPin(session.p15card(), "1234", "2468");
    EXPECT_EQ(o.result, -1407);
    EXPECT_FALSE(o.showMessage);
}

TEST_F(PinCardTest, UnblockingAPinThatIsNotBlocked) {
    open(vxtest::demoCard());
    PinOutcome o = unblock("12345678", "2468");
    // The card's refusal is kept in cardCode, but result is 0: there is nothing to retry, so the
    // dialog ends as after a success.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.cardCode, -1209);
    EXPECT_EQ(o.message, "Card not blocked\n");
    EXPECT_TRUE(o.closeReadsClose);
    EXPECT_TRUE(o.clearFirst);
    EXPECT_EQ(verify("1234"), 0);  // unchanged
}

TEST_F(PinCardTest, UnblockSetsTheNewPin) {
    const simcard::CardModel card = vxtest::cardWithTries(0, 10);
    open(card);
    // Confirms the starting state: with no tries left, even the right PIN is refused.
    EXPECT_EQ(verify("1234"), -1212);
    expectSuccess(unblock("12345678", "2468"), "PIN unblock successful");
    EXPECT_EQ(verify("2468"), 0);
}

// The count comes from the unblocking code's own counter, which starts at 10 and goes to 9 and 8.
// The PIN's counter is 0 throughout.
TEST_F(PinCardTest, WrongUnblockingCodeTellsItsOwnTriesLeft) {
    const simcard::CardModel card = vxtest::cardWithTries(0, 10);
    open(card);
    expectCardFailure(unblock("87654321", "2468"), -1214, "Wrong PUK (9 tries remaining)\n");
    expectCardFailure(unblock("87654321", "2468"), -1214, "Wrong PUK (8 tries remaining)\n");
}

TEST_F(PinCardTest, BlockedUnblockingCode) {
    const simcard::CardModel card = vxtest::cardWithTries(0, 0);
    open(card);
    // This is the code that unblocks the card in the test above, so the refusal comes from the
    // used-up counter and not from a wrong value.
    expectCardFailure(unblock("12345678", "2468"), -1212, "PUK blocked");
}

TEST_F(PinCardTest, RemovedCardDuringTheDialog) {
    open(vxtest::demoCard());
    platform::remove_virtual_card(readerName(0));
    expectCardFailure(change("1234", "2468"), -1105, "Card removed\n");
}

struct KeyCacheCase {
    const char* name;
    const simcard::CardModel& (*card)();
    std::vector<int> cached;  // references 1 user PIN, 2 unblocking code, 3 SO PIN
};

// Each name gives the order of the PIN objects. In the second row the SO PIN takes one of the two
// places looked at, so the unblocking code, in third place, is not cached.
const KeyCacheCase kKeyCacheCases[] = {
    {"user PIN, unblocking code", &vxtest::demoCard, {1, 2}},
    {"SO PIN, user PIN, unblocking code", &vxtest::soPinFirstCard, {1}},
    {"SO PIN only", &vxtest::soPinOnlyCard, {}},
};

class KeyCache : public SessionTest, public ::testing::WithParamInterface<KeyCacheCase> {};

// Before a write the PIN goes into the key cache under the reference of each of the first two
// PIN objects that is not an SO PIN: the user PIN's and, listed second, its unblocking code's.
TEST_P(KeyCache, HoldsThePinUnderTheFirstTwoPinsThatAreNoSoPin) {
    // Cache entries are looked up by path and reference together; the path is the card's root,
    // 3F00.
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    connectTo(GetParam().card());
    // Only the binding is required, not a successful connect: the card with just an SO PIN fails
    // to connect but stays bound.
    ASSERT_NE(session.p15card(), nullptr);
    putPinInKeyCache(session.p15card(), "1234");
    std::vector<int> cached;
    for (int reference : {1, 2, 3}) {
        u8 buf[16] = {};
        const int n = sc_keycache_get_pin(&mf, reference, buf, sizeof buf);
        // A negative result means nothing is cached under this reference; otherwise n is the PIN's
        // length.
        if (n < 0) continue;
        cached.push_back(reference);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(n)), "1234");
    }
    EXPECT_EQ(cached, GetParam().cached);
    // The cache belongs to the process, not to the session. Entries left here would show up in the
    // next case, and the SO PIN only row expects none.
    sc_keycache_clear();
}

INSTANTIATE_TEST_SUITE_P(Cards, KeyCache, ::testing::ValuesIn(kKeyCacheCases), vxtest::ByName());

}  // namespace
