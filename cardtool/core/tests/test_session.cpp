// The card session against in-process virtual readers: reader choice, the listing, connect,
// swap, removal and release.
#include <cstring>

#include "cardlib/pin.h"
#include "cardtool/cert_read.h"
#include "simcard/personalize.h"
#include "session_fixture.h"
#include "testing/case_names.h"

using namespace cardtool;
using namespace cardtool_test;

namespace {

// Drives the card session through its life: establishContext lists the readers and proposes one,
// connectToCard binds a card and lists it, readCard lists again and reconnects if the card has
// changed, and release drops everything. Readers are attached before the context is established,
// and cards are then swapped or pulled behind the session's back. Besides the returned listings,
// the tests watch the card side: counting cards record how often they were bound, and cardInUse
// tells whether a connection is still open. That is how a needless reconnect or a forgotten
// disconnect shows up.
struct ReaderCase {
    std::vector<bool> cards;  // a card in reader i
    int current;
};

// Builds the case name from words and underscores, for example "empty_card_selects_1" for an empty
// reader 0 and a card in reader 1. The name must differ from row to row.
void PrintTo(const ReaderCase& c, std::ostream* os) {
    for (bool card : c.cards)
        *os << (card ? "card_" : "empty_");
    *os << "selects_" << c.current;
}

class ReaderSelection : public SessionTest, public ::testing::WithParamInterface<ReaderCase> {};

// The search starts at reader 1 and stops at the first card; without one, the choice falls back to
// reader 0. So two readers with cards select 1, not 0.
TEST_P(ReaderSelection, ChoosesTheFirstLaterReaderHoldingACard) {
    std::vector<const simcard::CardModel*> cards;
    // A null entry stands for an empty reader.
    for (bool c : GetParam().cards)
        cards.push_back(c ? &vxtest::demoCard() : nullptr);
    attachReaders(cards);
    ReaderList list = session.establishContext();
    ASSERT_EQ(list.code, 0);
    // Has to stop the test on a mismatch, because the loop below indexes entries by the number of
    // cards.
    ASSERT_EQ(list.entries.size(), cards.size());
    for (size_t i = 0; i < cards.size(); ++i)
        EXPECT_EQ(list.entries[i], readerName(static_cast<int>(i)));
    EXPECT_EQ(list.current, GetParam().current);
    EXPECT_TRUE(list.connectEnabled);
    // Reader 0 is the default: it is never probed, so it is not bound either. A presence
    // query sends no command; what shows a probe is that it takes note of the card, so the
    // first query after the listing would no longer report the card as new.
    if (counted[0]) {
        // This holds even where reader 0 is the one selected: listing alone sends nothing to its
        // card.
        EXPECT_EQ(counted[0]->counts().commands, 0u);
        EXPECT_EQ(sc_detect_card_presence(session.context()->reader[0], 0),
                  SC_DETECT_CARD_PRESENT | SC_DETECT_CARD_CHANGED);
    }
}

// The {true, false} and {false, false} rows both give 0, one with a card there and one without.
// Connect is enabled in either case, so an empty reader is reported only on connecting.
INSTANTIATE_TEST_SUITE_P(Cards, ReaderSelection,
                         ::testing::Values(ReaderCase{{false, true}, 1},
                                           ReaderCase{{true, false}, 0},
                                           ReaderCase{{true, true}, 1},
                                           ReaderCase{{false, false, true}, 2},
                                           ReaderCase{{true, true, true}, 1},
                                           ReaderCase{{false, false}, 0}, ReaderCase{{true}, 0}),
                         vxtest::ByPrinted());

// No reader is attached here. The single entry is a text for the user and not a reader, which is
// why connecting must be disabled although the code is 0 and the context exists.
TEST_F(SessionTest, NoReadersLeavesConnectDisabled) {
    ReaderList list = session.establishContext();
    EXPECT_EQ(list.code, 0);
    EXPECT_EQ(list.entries, std::vector<std::string>{"No readers found"});
    EXPECT_FALSE(list.connectEnabled);
    EXPECT_NE(session.context(), nullptr);
}

TEST_F(SessionTest, ListsCaCertificatesFirstAndThePinState) {
    CardListing l = connectTo(vxtest::demoCard());
    ASSERT_EQ(l.code, 2) << l.output.text();  // two PIN objects: the PIN and its unblocking code
    // The items are indexed below, so a wrong count must end the test here.
    ASSERT_EQ(l.items.size(), 3u);
    EXPECT_TRUE(l.items[0].authority);
    EXPECT_STREQ(l.items[0].typeText(), "CA cert");
    EXPECT_FALSE(l.items[1].authority);
    // User certificates follow the CA certificate, with id 45 before 46.
    EXPECT_EQ(l.items[1].label, "Signature key");
    EXPECT_STREQ(l.items[1].typeText(), "User cert");
    EXPECT_EQ(l.items[1].idHex(), "45");
    EXPECT_EQ(l.items[2].label, "Encryption key");
    EXPECT_EQ(l.items[2].idHex(), "46");
    EXPECT_TRUE(l.output.replace);
    EXPECT_EQ(l.output.paragraphs,
              std::vector<std::string>{"3 certificates were found on the card\n"});
    EXPECT_TRUE(l.enablePinChange);
    EXPECT_TRUE(l.enablePinUnblock);  // a Siemens CardOS card
    EXPECT_FALSE(l.disablePinButtons);
    EXPECT_TRUE(l.focusCertList);
    EXPECT_EQ(l.driverName, "Siemens CardOS M4");
    ASSERT_NE(session.userPin(), nullptr);
    // The object's data is untyped; the cast is valid because userPin() holds a PIN object.
    // Reference 1 is the PIN itself, while its unblocking code has 2.
    EXPECT_EQ(static_cast<sc_pkcs15_pin_info_t*>(session.userPin()->data)->reference, 1);
}

struct CountCase {
    const simcard::CardModel& (*card)();
    std::vector<std::string> output;
    size_t items;
};

// Only the number of items goes into the case name, so no two rows may expect the same number.
void PrintTo(const CountCase& c, std::ostream* os) {
    *os << c.items << "_items";
}

class CertificateCount : public SessionTest, public ::testing::WithParamInterface<CountCase> {};

// The noun follows the count but the verb does not: one certificate still gives "1 certificate
// were found". The wording is compared exactly.
TEST_P(CertificateCount, WordsTheCountWithTheFixedVerb) {
    CardListing l = connectTo(GetParam().card());
    EXPECT_GT(l.code, 0);
    EXPECT_EQ(l.output.paragraphs, GetParam().output);
    EXPECT_EQ(l.items.size(), GetParam().items);
}

// CA certificates are part of the count: the one certificate of oneCertCard is a CA certificate.
// With none, the text has its own wording instead of a 0.
INSTANTIATE_TEST_SUITE_P(
    Cards, CertificateCount,
    ::testing::Values(
        CountCase{&vxtest::oneCertCard, {"1 certificate were found on the card\n"}, 1},
        CountCase{&vxtest::noCertCard, {"No certificates found on the card\n"}, 0},
        CountCase{&vxtest::eightCertCard, {"9 certificates were found on the card\n"}, 9}),
    vxtest::ByPrinted());

TEST_F(SessionTest, SetCosCardOffersUnblocking) {
    // A copy of the demo card that differs only in its ATR, so the different driver found below
    // follows from the ATR alone.
    simcard::CardModel model = vxtest::demoCard();
    model.atr = simcard::atrs::kSetCos;
    CardListing l = connectTo(model);
    ASSERT_GT(l.code, 0) << l.output.text();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the rest of the driver's name is left open.
    EXPECT_EQ(l.driverName.rfind("Setec", 0), 0u);
    EXPECT_TRUE(l.enablePinChange);
    EXPECT_TRUE(l.enablePinUnblock);
}

TEST_F(SessionTest, SoPinOnlyCardHasNoUserPin) {
    const simcard::CardModel card = vxtest::soPinOnlyCard();
    CardListing l = connectTo(card);
    EXPECT_EQ(l.code, -1407);
    // Looks at the last paragraph only, so other text may come before it.
    EXPECT_EQ(l.output.paragraphs.back(), "No User PIN found on the card\n");
    EXPECT_FALSE(l.enablePinChange);
    EXPECT_FALSE(l.enablePinUnblock);
    EXPECT_TRUE(l.disablePinButtons);  // Connect failed
    EXPECT_EQ(session.userPin(), nullptr);
    EXPECT_NE(session.p15card(), nullptr);  // the card stays bound
}

TEST_F(SessionTest, UnblockingCodeListedFirstIsNotTakenForTheUserPin) {
    const simcard::CardModel card = vxtest::unblockingFirstCard();
    CardListing l = connectTo(card);
    ASSERT_EQ(l.code, 2) << l.output.text();
    ASSERT_NE(session.userPin(), nullptr);
    const auto* info = static_cast<sc_pkcs15_pin_info_t*>(session.userPin()->data);
    // The unblocking code is a PIN object as well and comes first on this card. Both the reference
    // and the flag show that it was passed over.
    EXPECT_EQ(info->reference, 1);
    EXPECT_FALSE(info->flags & SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN);
}

TEST_F(SessionTest, OneConnectBindsAndListsOnce) {
    CardListing l = connectTo(vxtest::demoCard());
    ASSERT_GT(l.code, 0);
    // The number of selections of the DIR file stands for the number of times the card was bound.
    EXPECT_EQ(counted[0]->counts().dirSelects, 1u);
    // The next listing (after a dialog) sees no change: no reconnect.
    l = session.readCard();
    EXPECT_GT(l.code, 0);
    // The focus moves to the certificate list after a connect, but not when the list is merely
    // refreshed.
    EXPECT_FALSE(l.focusCertList);
    EXPECT_EQ(counted[0]->counts().dirSelects, 1u);
}

TEST_F(SessionTest, ConnectTwiceRebuildsTheList) {
    const simcard::CardModel& other = vxtest::oneCertCard();
    attachReaders({&vxtest::demoCard(), &other});
    session.establishContext();
    CardListing first = session.connectToCard(0);
    CardListing second = session.connectToCard(0);
    EXPECT_EQ(second.code, first.code);
    // Still 3 and not 6: the second connect starts a new list instead of adding to the first.
    EXPECT_EQ(second.items.size(), 3u);
    EXPECT_TRUE(second.output.replace);
    EXPECT_EQ(second.output.paragraphs, first.output.paragraphs);
    // Connect binds again even when the card has not changed, unlike readCard.
    EXPECT_EQ(counted[0]->counts().dirSelects, 2u);
    EXPECT_NE(session.p15card(), nullptr);
    // Each Connect closed the connection before it: after a Connect to the other reader no
    // connection to the first card is left open. (A binding left unreleased would be a leak,
    // which LeakSanitizer reports in the sanitizer build.)
    EXPECT_TRUE(cardInUse(readerName(0)));
    ASSERT_GT(session.connectToCard(1).code, 0);
    EXPECT_FALSE(cardInUse(readerName(0)));
}

TEST_F(SessionTest, SwappedCardIsReconnectedOnceAndListedAlone) {
    connectTo(vxtest::demoCard());
    // The new card brings its own counter; counted[0] still belongs to the card it replaces.
    auto other = countingCard(vxtest::oneCertCard());
    platform::insert_virtual_card(readerName(0), other);
    // readCard notices the change by itself, reconnects and returns the new card's listing, with
    // nothing left over from the three earlier certificates.
    CardListing l = session.readCard();
    EXPECT_GT(l.code, 0) << l.output.text();
    EXPECT_TRUE(l.output.replace);
    EXPECT_EQ(l.output.paragraphs,
              std::vector<std::string>{"1 certificate were found on the card\n"});
    ASSERT_EQ(l.items.size(), 1u);
    EXPECT_TRUE(l.items[0].authority);
    EXPECT_EQ(other->counts().dirSelects, 1u);
    // The reconnect must also have used up the change report, or this call would bind the card a
    // second time.
    l = session.readCard();
    EXPECT_EQ(l.items.size(), 1u);
    EXPECT_EQ(other->counts().dirSelects, 1u);  // exactly one reconnect for one change
}

// A card change reconnects, as Connect does, to the reader chosen by now, not to the reader of
// the last connect.
TEST_F(SessionTest, SwappedCardReconnectsToTheSelectedReader) {
    const simcard::CardModel& oneCert = vxtest::oneCertCard();
    attachReaders({&vxtest::demoCard(), &oneCert});
    session.establishContext();
    ASSERT_EQ(session.connectToCard(0).items.size(), 3u);
    // The replacement is the same kind of card, with three certificates. The single item found
    // below can therefore only come from reader 1.
    platform::insert_virtual_card(readerName(0), countingCard(vxtest::demoCard()));
    const CardListing l = session.readCard(1);
    EXPECT_GT(l.code, 0) << l.output.text();
    EXPECT_EQ(l.items.size(), 1u);
    EXPECT_EQ(session.readerIndex(), 1);
    EXPECT_EQ(counted[1]->counts().dirSelects, 1u);
    // Moving to reader 1 must also close the connection to reader 0.
    EXPECT_FALSE(cardInUse(readerName(0)));
}

TEST_F(SessionTest, RemovedCardIsReportedOnce) {
    connectTo(vxtest::demoCard());
    platform::remove_virtual_card(readerName(0));
    CardListing l = session.readCard();
    // A card that disappears after a connect has a different code from a reader found empty on
    // connecting, which gives -1104.
    EXPECT_EQ(l.code, -1105);
    EXPECT_TRUE(l.output.replace);
    EXPECT_EQ(l.output.paragraphs, std::vector<std::string>{"Card has been removed"});
    EXPECT_TRUE(l.items.empty());
    // Back in: the next listing reconnects.
    auto again = countingCard(vxtest::demoCard());
    platform::insert_virtual_card(readerName(0), again);
    l = session.readCard();
    EXPECT_EQ(l.items.size(), 3u);
    // The count is 1 on a fresh counter: putting the card back leads to a single bind.
    EXPECT_EQ(again->counts().dirSelects, 1u);
}

TEST_F(SessionTest, ReleaseEmptiesEveryMember) {
    connectTo(vxtest::demoCard());
    ASSERT_NE(session.userPin(), nullptr);
    session.release();
    EXPECT_EQ(session.context(), nullptr);
    EXPECT_EQ(session.card(), nullptr);
    EXPECT_EQ(session.p15card(), nullptr);
    EXPECT_EQ(session.userPin(), nullptr);
    // After release there is no card or context to ask, so this must return an error without using
    // the emptied members. It is the same code as for a removed card.
    CardListing l = session.readCard();
    EXPECT_EQ(l.code, -1105);
    session.release();  // twice is harmless
}

TEST_F(SessionTest, EmptyReaderSaysNoCard) {
    attachReaders({nullptr});
    session.establishContext();
    CardListing l = session.connectToCard(0);
    EXPECT_EQ(l.code, -1104);
    EXPECT_EQ(l.output.paragraphs, std::vector<std::string>{"No card inserted in this reader\n"});
    // A failed connect disables the PIN buttons, which could still be enabled from a card
    // connected before.
    EXPECT_TRUE(l.disablePinButtons);
    EXPECT_EQ(session.card(), nullptr);
    EXPECT_EQ(session.p15card(), nullptr);
}

TEST_F(SessionTest, UnknownCardIsNotSupported) {
    simcard::CardModel model = vxtest::demoCard();
    // An ATR that no driver claims, set on a copy of the demo card. Its contents are otherwise
    // complete, so the failure comes from the ATR.
    model.atr = {0x3B, 0x02, 0x14, 0x50};
    CardListing l = connectTo(model);
    EXPECT_EQ(l.code, -1413);
    EXPECT_EQ(l.output.paragraphs, std::vector<std::string>{"Card not supported\n"});
    EXPECT_TRUE(l.disablePinButtons);
}

TEST_F(SessionTest, FailedConnectReleasesTheEarlierCard) {
    connectTo(vxtest::demoCard());
    platform::remove_virtual_card(readerName(0));
    // Connecting, unlike readCard, reports an empty reader and not a removed card. The earlier
    // card, its binding and the user PIN must go even though nothing takes their place.
    CardListing l = session.connectToCard(0);
    EXPECT_EQ(l.code, -1104);
    EXPECT_EQ(session.card(), nullptr);
    EXPECT_EQ(session.p15card(), nullptr);
    EXPECT_EQ(session.userPin(), nullptr);
}

// Connect to another reader fails: the card connected before is released all the same.
TEST_F(SessionTest, FailedConnectToAnotherReaderReleasesTheEarlierCard) {
    attachReaders({&vxtest::demoCard(), nullptr});
    session.establishContext();
    ASSERT_GT(session.connectToCard(0).code, 0);
    // Without this the check after the failed connect would prove nothing, as it would also hold
    // if the card had never been in use.
    ASSERT_TRUE(cardInUse(readerName(0)));
    EXPECT_EQ(session.connectToCard(1).code, -1104);
    EXPECT_FALSE(cardInUse(readerName(0)));
    EXPECT_EQ(session.card(), nullptr);
    EXPECT_EQ(session.p15card(), nullptr);
}

TEST_F(SessionTest, ReadsACertificateByItsId) {
    CardListing l = connectTo(vxtest::demoCard());
    ASSERT_EQ(l.items.size(), 3u);
    // Item 0 is the CA certificate, so this reads the first user certificate by the id taken from
    // the listing.
    CertRead read = readCertificate(session, l.items[1].id);
    ASSERT_EQ(read.code, 0);
    // The certificate file holds exactly the DER bytes.
    const simcard::FileNode* file = vxtest::demoCard().find({0x5015, 0x5501});
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(read.der, file->data);
    EXPECT_TRUE(read.output.paragraphs.empty());

    // Only the first len bytes of the value count as the id. This one-byte id, 99, belongs to no
    // certificate on the card.
    sc_pkcs15_id_t unknown{};
    unknown.value[0] = 0x99;
    unknown.len = 1;
    read = readCertificate(session, unknown);
    EXPECT_EQ(read.code, -1407);
    ASSERT_EQ(read.output.paragraphs.size(), 1u);
    // Compares just the start, up to the bracket, so the error text inside it may vary.
    EXPECT_EQ(read.output.paragraphs[0].rfind("Error finding the certificate: -1407 (", 0), 0u);
}

}  // namespace
