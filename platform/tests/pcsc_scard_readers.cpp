// WinSCard against the real PC/SC stack: pcscd with the vsmartcard-vpcd reader driver, beside
// an in-process virtual reader. Skipped when pcscd is not running.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/virtual_reader.h"
#include "platform/win32.h"
#include "testing/ci.h"

namespace {

using namespace std::chrono_literals;

// vpcd's second slot: its first is where a card gets served into vpcd by other tests.
constexpr const char* kVpcdReader = "Virtual PCD 00 01";
// SetUp attaches the reader under this name and insert_virtual_card finds it by the same name, so
// both must use this constant.
constexpr const char* kOurReader = "Vaultix pcsc test reader";

// Connects to the daemon's socket rather than looking for the file, so a stale socket file with no
// listener counts as not running. PCSCLITE_CSOCK_NAME replaces the default path when it is set.
bool pcscd_running() {
    const char* configured = getenv("PCSCLITE_CSOCK_NAME");
    const std::string path = configured != nullptr ? configured : "/run/pcscd/pcscd.comm";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // snprintf keeps the copy within the fixed sun_path array and terminates it.
    snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return up;
}

// The smallest card the test needs: an ATR with no interface or historical bytes, and status 90 00
// for any command. Only its presence in the reader is observed.
class EmptyCard : public platform::CardEndpoint {
  public:
    std::vector<uint8_t> atr() override { return {0x3B, 0x00}; }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>&) override { return {0x90, 0x00}; }
    void reset() override {}
};

// Gives each test a fresh context and one virtual reader of our own, which starts without a card.
// gtest runs TearDown even when SetUp stops early, so the cleanup has to cope with a context that
// was not established.
class PcscReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!pcscd_running()) VXTEST_UNAVAILABLE("pcscd is not running");
        // Dropped before the context is established, so a value inherited from the shell cannot
        // influence the tests.
        unsetenv("VAULTIX_PCSCLITE");
        ASSERT_EQ(SCARD_S_SUCCESS,
                  SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context));
        ASSERT_TRUE(platform::attach_virtual_reader(kOurReader));
    }
    void TearDown() override {
        // Still 0 when SetUp stopped before or at SCardEstablishContext.
        if (context != 0) SCardReleaseContext(context);
        platform::detach_all_virtual_readers();
    }
    // Asks for the size first, then fetches the list: names each ended by a NUL, with an empty
    // name closing the list.
    std::vector<std::string> readers() {
        DWORD size = 0;
        EXPECT_EQ(SCARD_S_SUCCESS, SCardListReadersA(context, nullptr, nullptr, &size));
        std::string multi(size, '\0');
        EXPECT_EQ(SCARD_S_SUCCESS, SCardListReadersA(context, nullptr, multi.data(), &size));
        std::vector<std::string> names;
        // For "A\0BC\0\0" pos goes 0, 2, 5 and stops at the closing NUL. An empty list stops at
        // once.
        for (size_t pos = 0; pos < multi.size() && multi[pos] != '\0';) {
            names.emplace_back(multi.c_str() + pos);
            pos += names.back().size() + 1;
        }
        return names;
    }
    // The state keeps the pointer and not a copy, so the name has to outlive it; the callers pass
    // string constants.
    static SCARD_READERSTATEA known(const char* reader, DWORD current) {
        SCARD_READERSTATEA state = {};
        state.szReader = reader;
        state.dwCurrentState = current;
        return state;
    }
    SCARDCONTEXT context = 0;
};

TEST_F(PcscReaders, RealReadersComeFirstThenOurs) {
    const std::vector<std::string> names = readers();
    // Two vpcd slots plus ours. The assertion also guards names.back() below.
    ASSERT_GE(names.size(), 3u);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Virtual PCD 00 00"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Virtual PCD 00 01"));
    EXPECT_EQ(kOurReader, names.back());
}

TEST_F(PcscReaders, VpcdReaderWithoutCardIsEmpty) {
    SCARD_READERSTATEA state = known(kVpcdReader, SCARD_STATE_UNAWARE);
    // A timeout of 0 returns the present state without waiting. UNAWARE matches no real state, so
    // CHANGED is set.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &state, 1));
    // The high word of dwEventState carries an event count, so only the low 16 flag bits are
    // compared.
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_EMPTY | SCARD_STATE_CHANGED),
              state.dwEventState & 0xFFFF);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    EXPECT_EQ(SCARD_E_NO_SMARTCARD, SCardConnectA(context, kVpcdReader, SCARD_SHARE_SHARED,
                                                  SCARD_PROTOCOL_T1, &card, &protocol));
}

TEST_F(PcscReaders, OneCallWatchesBothKindsOfReader) {
    SCARD_READERSTATEA states[] = {known(kVpcdReader, SCARD_STATE_UNAWARE),
                                   known(kOurReader, SCARD_STATE_UNAWARE)};
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, states, 2));
    // Hands the reported state back as the known one. Without this the next call would return at
    // once instead of waiting.
    for (SCARD_READERSTATEA& s : states)
        s.dwCurrentState = s.dwEventState & ~SCARD_STATE_CHANGED;
    EXPECT_EQ(SCARD_E_TIMEOUT, SCardGetStatusChangeA(context, 200, states, 2));

    // The delay lets the main thread enter its wait first. If the card arrives earlier, the call
    // still sees a difference from the known state.
    auto inserter = std::async(std::launch::async, [] {
        std::this_thread::sleep_for(100ms);
        platform::insert_virtual_card(kOurReader, std::make_shared<EmptyCard>());
    });
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 10000, states, 2));
    // Joins the inserter and rethrows anything it threw before the results are judged.
    inserter.get();
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_CHANGED),
              states[1].dwEventState & 0xFFFF);
    // The change in one reader ends the wait for both; the quiet reader is still reported, without
    // the CHANGED flag.
    EXPECT_EQ(0u, states[0].dwEventState & SCARD_STATE_CHANGED);
    EXPECT_NE(0u, states[0].dwEventState & SCARD_STATE_EMPTY);
}

TEST_F(PcscReaders, UnknownNameReadsAsWithoutPcscd) {
    SCARD_READERSTATEA state = known("No such reader", SCARD_STATE_UNAWARE);
    // An unknown name does not fail the call: the verdict is in the entry itself. The whole value
    // is compared here, so the high word must be zero too.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &state, 1));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_UNKNOWN | SCARD_STATE_CHANGED | SCARD_STATE_IGNORE),
              state.dwEventState);
}

}  // namespace
