// SCardGetStatusChangeA on virtual readers.
#include <chrono>
#include <future>
#include <thread>

#include "test_scard_fixture.h"

namespace scard_test {
namespace {

using namespace std::chrono_literals;

// 0xFFFF keeps the low half of dwEventState, where the flags are, and drops the event count in the
// high half. SCARD_STATE_CHANGED (0x2) is cut out too, leaving 0xFFFD, so a masked comparison sees
// the reader's state alone.
constexpr DWORD kStateBits = 0xFFFF & ~static_cast<DWORD>(SCARD_STATE_CHANGED);

// Each test starts with one reader holding a card and one without. The usual round is to query,
// hand dwEventState back as dwCurrentState and query again, so that the second call reports only
// what happened in between.
class ScardStatusChange : public ScardTest {
  protected:
    void SetUp() override {
        ScardTest::SetUp();
        ASSERT_TRUE(platform::attach_virtual_reader("Full", card));
        ASSERT_TRUE(platform::attach_virtual_reader("Empty"));
    }
    static SCARD_READERSTATEA watch(const char* reader, DWORD current = SCARD_STATE_UNAWARE) {
        // Zeroing clears dwEventState and cbAtr, so later checks see what the call wrote. Only the
        // pointer to the name is stored; the string must outlive the structure, as the literals
        // used here do.
        SCARD_READERSTATEA state = {};
        state.szReader = reader;
        state.dwCurrentState = current;
        return state;
    }
    // Runs fn on another thread after a short delay, while the caller waits.
    static std::future<void> later(std::function<void()> fn) {
        // The future must be kept in a variable: its destructor waits for the thread, so a
        // discarded one would run fn to the end before the caller began its wait. The same join
        // keeps a captured `this` valid when an assertion leaves the test early.
        return std::async(std::launch::async, [fn] {
            std::this_thread::sleep_for(100ms);
            fn();
        });
    }
};

TEST_F(ScardStatusChange, UnawareCallerLearnsTheStateAndAtr) {
    SCARD_READERSTATEA states[] = {watch("Full"), watch("Empty")};
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, states, 2));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED),
              states[0].dwEventState & 0xFFFF);
    EXPECT_EQ(1u, states[0].dwEventState >> 16);  // one insertion so far
    EXPECT_EQ(test_atr(), Bytes(states[0].rgbAtr, states[0].rgbAtr + states[0].cbAtr));
    // Compared without a mask, so the event count in the high half must be 0 as well: nothing was
    // ever inserted here.
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED), states[1].dwEventState);
    EXPECT_EQ(0u, states[1].cbAtr);

    // Told back what it learnt, nothing has changed.
    for (SCARD_READERSTATEA& s : states)
        s.dwCurrentState = s.dwEventState & ~SCARD_STATE_CHANGED;
    EXPECT_EQ(SCARD_E_TIMEOUT, SCardGetStatusChangeA(context, 0, states, 2));
    EXPECT_EQ(SCARD_E_TIMEOUT, SCardGetStatusChangeA(context, 50, states, 2));
    EXPECT_EQ(0u, states[0].dwEventState & SCARD_STATE_CHANGED);
}

TEST_F(ScardStatusChange, WaitEndsWhenACardIsInserted) {
    // SCARD_STATE_EMPTY with a count of 0 is what a fresh empty reader reports, so the call has to
    // wait for the insertion. The 10000 ms are only an upper limit.
    SCARD_READERSTATEA state = watch("Empty", SCARD_STATE_EMPTY);
    auto inserter = later([this] { platform::insert_virtual_card("Empty", card); });
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 10000, &state, 1));
    inserter.get();
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED),
              state.dwEventState & 0xFFFF);
    EXPECT_EQ(test_atr().size(), state.cbAtr);
}

TEST_F(ScardStatusChange, SwapIsSeenThroughTheEventCount) {
    SCARD_READERSTATEA state = watch("Full");
    SCardGetStatusChangeA(context, 0, &state, 1);
    // The baseline is PRESENT with a count of 1. The count must be carried over, because the flags
    // alone will look the same after the swap.
    state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    // Inserting into an occupied reader replaces its card, which counts as two events: 1 becomes
    // 3. The swap is complete before the next query, so a timeout of 0 is enough.
    ASSERT_TRUE(platform::insert_virtual_card("Full", std::make_shared<EchoCard>()));
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &state, 1));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED),
              state.dwEventState & 0xFFFF);
    EXPECT_EQ(3u, state.dwEventState >> 16);  // a removal and an insertion more
}

TEST_F(ScardStatusChange, ConnectionsShowAsInUse) {
    SCARD_READERSTATEA state = watch("Full", SCARD_STATE_PRESENT);
    const SCARDHANDLE exclusive = connect("Full", SCARD_SHARE_EXCLUSIVE);
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &state, 1));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_INUSE | SCARD_STATE_EXCLUSIVE),
              state.dwEventState & kStateBits);
    // CHANGED is left set this time, and the call must still wait. If it returned at once, INUSE
    // and EXCLUSIVE would still be reported and the last check would fail.
    state.dwCurrentState = state.dwEventState;
    auto closer = later([exclusive] { SCardDisconnect(exclusive, SCARD_LEAVE_CARD); });
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 10000, &state, 1));
    closer.get();
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT), state.dwEventState & kStateBits);
}

TEST_F(ScardStatusChange, UnknownAndIgnoredReaders) {
    SCARD_READERSTATEA unknown = watch("Nowhere");
    // An unknown name does not fail the call; it is reported in the entry's own flags.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &unknown, 1));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED | SCARD_STATE_IGNORE),
              unknown.dwEventState);
    // Only UNKNOWN is handed back. IGNORE from the reported state would make the call skip the
    // entry, and the attachment below would go unnoticed.
    unknown.dwCurrentState = SCARD_STATE_UNKNOWN;
    EXPECT_EQ(SCARD_E_TIMEOUT, SCardGetStatusChangeA(context, 0, &unknown, 1));
    // A reader attached under that name is news.
    auto attacher = later([] { platform::attach_virtual_reader("Nowhere"); });
    EXPECT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 10000, &unknown, 1));
    attacher.get();
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED), unknown.dwEventState);

    SCARD_READERSTATEA ignored = watch("Full", SCARD_STATE_IGNORE);
    // With its only entry ignored there is nothing to wait for, so even INFINITE returns at once.
    EXPECT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, INFINITE, &ignored, 1));
    SCARD_READERSTATEA nameless = watch(nullptr);
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardGetStatusChangeA(context, 0, &nameless, 1));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardGetStatusChangeA(context, 0, nullptr, 1));
}

TEST_F(ScardStatusChange, ReleasingTheContextEndsAnEndlessWait) {
    SCARD_READERSTATEA state = watch("Empty", SCARD_STATE_EMPTY);
    // The lambda uses state and context by reference. state is declared before waiter, so it is
    // destroyed only after the future has joined the thread.
    auto waiter = std::async(std::launch::async,
                             [&] { return SCardGetStatusChangeA(context, INFINITE, &state, 1); });
    // Still waiting after 100 ms shows that the call really blocks before the context is released
    // under it.
    EXPECT_EQ(std::future_status::timeout, waiter.wait_for(100ms));
    ASSERT_EQ(SCARD_S_SUCCESS, SCardReleaseContext(context));
    EXPECT_EQ(SCARD_E_INVALID_HANDLE, waiter.get());
    // The fixture's context was released above, so a live one is put back. This comes after
    // waiter.get() because the waiting thread reads the same member.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
}

}  // namespace
}  // namespace scard_test
