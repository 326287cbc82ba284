// What card handles see when the card is removed, swapped or reset.
#include "test_scard_fixture.h"

namespace scard_test {
namespace {

// Fixture whose tests start with one card in "Reader" and one shared connection to it, which has
// already powered the card once. The tests then change the card or the reader behind that handle
// and check which code it reports, and whether a reconnect revives it. The card's counters show
// what actually reached it.
class ScardCardChanges : public ScardTest {
  protected:
    void SetUp() override {
        ScardTest::SetUp();
        // Follows the base setup, which makes the context that connect needs.
        ASSERT_TRUE(platform::attach_virtual_reader("Reader", card));
        handle = connect("Reader");
    }
    // Asks for the state but returns only the result code, which is what these tests compare.
    LONG status(SCARDHANDLE h) {
        DWORD size = 0, state = 0;
        return SCardStatusA(h, nullptr, &size, &state, nullptr, nullptr, nullptr);
    }
    // Reconnects as shared over T1. The initialization argument decides whether the card is reset
    // on the way.
    LONG reconnect(SCARDHANDLE h, DWORD initialization) {
        DWORD protocol = 0;
        return SCardReconnect(h, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, initialization, &protocol);
    }
    SCARDHANDLE handle = 0;
};

TEST_F(ScardCardChanges, RemovedCardFailsItsHandles) {
    ASSERT_TRUE(platform::remove_virtual_card("Reader"));
    EXPECT_EQ(SCARD_W_REMOVED_CARD, transmit(handle, select_mf));
    EXPECT_EQ(SCARD_W_REMOVED_CARD, status(handle));
    EXPECT_EQ(SCARD_W_REMOVED_CARD, SCardBeginTransaction(handle));
    // The other calls say that the handle's card has gone; a reconnect looks for a card in the
    // reader and finds none.
    EXPECT_EQ(SCARD_E_NO_SMARTCARD, reconnect(handle, SCARD_LEAVE_CARD));
    EXPECT_EQ(0, card->commands.load());
    // The handle can still be closed, even when a reset is asked of a card that isn't there.
    EXPECT_EQ(SCARD_S_SUCCESS, SCardDisconnect(handle, SCARD_RESET_CARD));
}

TEST_F(ScardCardChanges, SwappedCardFailsOldHandlesUntilTheyReconnect) {
    auto second = std::make_shared<EchoCard>();
    // Inserting replaces the card that is present, with no removal first.
    ASSERT_TRUE(platform::insert_virtual_card("Reader", second));
    EXPECT_EQ(SCARD_W_REMOVED_CARD, transmit(handle, select_mf));

    const SCARDHANDLE fresh = connect("Reader");
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(fresh, select_mf));
    EXPECT_EQ(1, second->resets.load());  // powered by the first connection after insertion

    // The old handle moves over to the second card without resetting it.
    EXPECT_EQ(SCARD_S_SUCCESS, reconnect(handle, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(handle, select_mf));
    // One command from the fresh handle and one from the reconnected one. The refused command
    // reached neither card.
    EXPECT_EQ(2, second->commands.load());
    EXPECT_EQ(0, card->commands.load());
}

TEST_F(ScardCardChanges, ResetWarnsTheOtherHandlesUntilTheyReconnect) {
    const SCARDHANDLE other = connect("Reader");
    EXPECT_EQ(SCARD_S_SUCCESS, reconnect(handle, SCARD_RESET_CARD));
    // The connection made in SetUp gave the first reset and this reconnect the second. Connecting
    // the other handle added none.
    EXPECT_EQ(2, card->resets.load());
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(handle, select_mf));
    EXPECT_EQ(SCARD_W_RESET_CARD, transmit(other, select_mf));
    // Reporting the reset once doesn't clear it: the warning stays until the handle reconnects.
    EXPECT_EQ(SCARD_W_RESET_CARD, status(other));
    EXPECT_EQ(SCARD_S_SUCCESS, reconnect(other, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(other, select_mf));
    EXPECT_EQ(2, card->resets.load());
}

TEST_F(ScardCardChanges, DispositionsDecideWhetherTheCardIsReset) {
    // The resets expected from one use of a disposition, the same for ending a transaction as for
    // disconnecting.
    struct Case {
        DWORD disposition;
        int resets;
    };
    const Case cases[] = {{SCARD_LEAVE_CARD, 0},
                          {SCARD_RESET_CARD, 1},
                          {SCARD_UNPOWER_CARD, 1},
                          {SCARD_EJECT_CARD, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disposition);
        const SCARDHANDLE h = connect("Reader");
        // Read after connecting, so the difference below counts only what the disposition does.
        int before = card->resets.load();
        ASSERT_EQ(SCARD_S_SUCCESS, SCardBeginTransaction(h));
        ASSERT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(h, c.disposition));
        EXPECT_EQ(before + c.resets, card->resets.load());
        before = card->resets.load();
        ASSERT_EQ(SCARD_S_SUCCESS, SCardDisconnect(h, c.disposition));
        EXPECT_EQ(before + c.resets, card->resets.load());
    }
    // An unknown disposition is refused before anything is closed.
    EXPECT_EQ(SCARD_E_INVALID_VALUE, SCardDisconnect(handle, 9));
    EXPECT_EQ(SCARD_S_SUCCESS, reconnect(handle, SCARD_LEAVE_CARD));  // still open
}

TEST_F(ScardCardChanges, DetachedReaderIsUnavailable) {
    platform::detach_virtual_reader("Reader");
    EXPECT_EQ(SCARD_E_READER_UNAVAILABLE, transmit(handle, select_mf));
    EXPECT_EQ(SCARD_E_READER_UNAVAILABLE, status(handle));
    // A new reader of the same name is another reader.
    ASSERT_TRUE(platform::attach_virtual_reader("Reader", card));
    // The old handle stays bound to the detached reader, although the name and the card are the
    // same. Only a new connection reaches the new reader.
    EXPECT_EQ(SCARD_E_READER_UNAVAILABLE, transmit(handle, select_mf));
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(connect("Reader"), select_mf));
}

}  // namespace
}  // namespace scard_test
