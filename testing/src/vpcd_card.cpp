/*
 * Serves a virtual smart card to pcscd from a child process, and gives tests a fixture around it.
 * start checks that the reader exists and its slot is empty, forks the card program and waits
 * until the card shows up; stop ends the program and waits for the slot to empty again. The
 * fixture skips or fails early through unavailable, and its TearDown closes the connection before
 * stopping the card.
 */
#include "testing/vpcd_card.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "testing/ci.h"

namespace vxtest {

namespace {

// How long a card may take to appear in or leave the slot: vpcd polls its socket and pcscd
// polls the driver, each a fraction of a second, on a machine that may be busy.
constexpr int kSlotMilliseconds = 20000;

bool reader_listed(SCARDCONTEXT context) {
    char readers[4096];
    DWORD size = sizeof readers;
    if (SCardListReadersA(context, nullptr, readers, &size) != SCARD_S_SUCCESS) return false;
    // The names lie end to end, each closed by a null, with an empty name last: "A\0B\0\0" steps
    // from A to B and stops.
    for (const char* r = readers; *r != '\0' && r < readers + size; r += std::strlen(r) + 1) {
        if (std::strcmp(r, VpcdCard::kReader) == 0) return true;
    }
    return false;
}

}  // namespace

VpcdCard::~VpcdCard() {
    stop();
    if (context_ != 0) SCardReleaseContext(context_);
}

std::string VpcdCard::unavailable() {
    if (context_ == 0 &&
        SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) != SCARD_S_SUCCESS) {
        // Zero marks the context as not established, so a later call tries again and the
        // destructor releases nothing.
        context_ = 0;
        return "no PC/SC service (pcscd is not running)";
    }
    if (!reader_listed(context_))
        return std::string("pcscd has no reader \"") + kReader + "\" (vsmartcard-vpcd)";
    // A card left in the slot would make start's wait succeed before the new card had appeared.
    if (!wait_for_slot(false, kSlotMilliseconds))
        return std::string(kReader) + " holds a card that does not leave";
    return "";
}

bool VpcdCard::start(const std::string& vcard_program, const std::string& image,
                     const std::string& log, const std::string& trace) {
    if (!unavailable().empty()) return false;
    // exec replaces the shell with the card program, so server_ is that program's own process:
    // stop's SIGTERM reaches it directly and waitpid returns its exit status.
    const std::string command = "exec '" + vcard_program + "' serve --image '" + image +
                                "' --vpcd" + (trace.empty() ? "" : " --trace '" + trace + "'") +
                                " 2>'" + log + "'";
    server_ = ::fork();
    if (server_ == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return server_ > 0 && wait_for_slot(true, kSlotMilliseconds);
}

int VpcdCard::stop() {
    if (server_ <= 0) return -1;
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
    // A second stop, such as the destructor's after TearDown, now returns -1 at once and signals
    // no process.
    server_ = -1;
    // The next fixture finds the slot empty rather than waiting for this card to leave.
    if (context_ != 0) wait_for_slot(false, kSlotMilliseconds);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for the slot to hold a card (or none), following pcscd's change events.
bool VpcdCard::wait_for_slot(bool card, int milliseconds) {
    SCARD_READERSTATEA state{};
    state.szReader = kReader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    constexpr int kStep = 250;
    for (int waited = 0; waited <= milliseconds; waited += kStep) {
        // The first call has no timeout and just reads the current state; later ones block for up
        // to 250 ms. The count goes up by a full step even when a change ends a call early, so
        // 20000 allows at most 81 calls.
        const LONG rc = SCardGetStatusChangeA(context_, waited == 0 ? 0 : kStep, &state, 1);
        if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT)) return false;
        if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == card) return true;
        // Handing back the state just seen makes the next call wait for a change from it. Left at
        // SCARD_STATE_UNAWARE, each call would return immediately.
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    return false;
}

void VpcdCardTest::SetUp() {
    if (std::string why = vpcd_.unavailable(); !why.empty()) VXTEST_UNAVAILABLE(why);
    SetUpCard();
}

void VpcdCardTest::TearDown() {
    connection_.close();
    if (served_) {
        EXPECT_EQ(vpcd_.stop(), 0) << "vcard serve's exit status after SIGTERM";
        served_ = false;
    }
}

::testing::AssertionResult VpcdCardTest::serve() {
    served_ = vpcd_.start(vcard_, image(), env_.dir().file("serve.log"));
    if (!served_) {
        return ::testing::AssertionFailure() << "the card did not appear in " << VpcdCard::kReader
                                             << " (" << read_file(env_.dir() / "serve.log") << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult VpcdCardTest::connect() {
    const LONG rc = connection_.open(VpcdCard::kReader);
    if (rc != SCARD_S_SUCCESS) {
        return ::testing::AssertionFailure()
               << "cannot connect to " << VpcdCard::kReader << ": status " << std::hex << rc;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace vxtest
