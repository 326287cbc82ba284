// Transactions on a virtual reader: one handle at a time.
#include <chrono>
#include <future>

#include "test_scard_fixture.h"

namespace scard_test {
namespace {

using namespace std::chrono_literals;

// Every test begins with two handles on one reader and a transaction already open on owner, at
// depth 1. The tests differ in how that transaction ends and in what the waiting calls on other
// then return.
class ScardTransactions : public ScardTest {
  protected:
    void SetUp() override {
        ScardTest::SetUp();
        ASSERT_TRUE(platform::attach_virtual_reader("Reader", card));
        owner = connect("Reader");
        other = connect("Reader");
        ASSERT_EQ(SCARD_S_SUCCESS, SCardBeginTransaction(owner));
    }
    // Starts call on another thread and checks that it is held up.
    static std::future<LONG> blocked(std::function<LONG()> call) {
        // std::launch::async is required: a deferred call would not start until get(), and
        // wait_for would report deferred instead of timeout.
        auto result = std::async(std::launch::async, std::move(call));
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(std::future_status::timeout, result.wait_for(150ms));
        return result;
    }
    SCARDHANDLE owner = 0;
    SCARDHANDLE other = 0;
};

TEST_F(ScardTransactions, SecondHandleWaitsForTheEnd) {
    auto begin = blocked([this] { return SCardBeginTransaction(other); });
    // A plain command waits as well, even though it opens no transaction.
    auto command = blocked([this] { return transmit(other, select_mf); });
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(owner, select_mf));  // the owner is not held up
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, begin.get());
    EXPECT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(other, SCARD_LEAVE_CARD));
    // Collected only after other has ended its transaction, so the test holds whether the command
    // ran inside that transaction or after it.
    EXPECT_EQ(SCARD_S_SUCCESS, command.get());
}

TEST_F(ScardTransactions, TransactionsNest) {
    // SetUp began the first level, so the depth goes from 1 to 2 here and back to 1 with the next
    // call. The other handle must still be held up then; only the second end reaches 0 and lets it
    // in.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardBeginTransaction(owner));
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
    auto begin = blocked([this] { return SCardBeginTransaction(other); });
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, begin.get());
    EXPECT_EQ(SCARD_E_NOT_TRANSACTED, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
}

TEST_F(ScardTransactions, DisconnectReleasesTheTransaction) {
    auto begin = blocked([this] { return SCardBeginTransaction(other); });
    // No SCardEndTransaction comes first: closing the owning handle has to give up the transaction
    // by itself.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardDisconnect(owner, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, begin.get());
}

TEST_F(ScardTransactions, RemovalReleasesTheWaiters) {
    auto begin = blocked([this] { return SCardBeginTransaction(other); });
    ASSERT_TRUE(platform::remove_virtual_card("Reader"));
    // The waiter is woken with an error and does not gain the transaction. The owner's own end
    // then reports the removal too.
    EXPECT_EQ(SCARD_W_REMOVED_CARD, begin.get());
    EXPECT_EQ(SCARD_W_REMOVED_CARD, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
}

TEST_F(ScardTransactions, OnlyTheOwnerEndsIt) {
    EXPECT_EQ(SCARD_E_NOT_TRANSACTED, SCardEndTransaction(other, SCARD_LEAVE_CARD));
    // A refused disposition must leave the transaction open; the success of the next call proves
    // that it did.
    EXPECT_EQ(SCARD_E_INVALID_VALUE, SCardEndTransaction(owner, 9));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardEndTransaction(owner, SCARD_LEAVE_CARD));
}

}  // namespace
}  // namespace scard_test
