// APDUs per second through the real PC/SC stack: a card served to pcscd's vpcd driver (as
// `vcard serve --vpcd` serves it) and reached through the platform's WinSCard (pcsclite
// underneath) as "Virtual PCD 00 00".
// Prints the rate and the time per APDU; prints why and ends with 0 when pcscd or its vpcd
// reader is not there, or another card holds the slot.
// usage: simcard_pcsc_bench [COUNT]   (default 1000 APDUs)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "serve.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kReader = "Virtual PCD 00 00";

// Releases the PC/SC context and card handle, and stops the card server before its card goes.
struct Session {
    std::shared_ptr<simcard::VirtualCard> served;
    SCARDCONTEXT context = 0;
    SCARDHANDLE card = 0;
    std::atomic<bool> stop{false};
    std::thread server;

    ~Session() {
        if (card != 0) SCardDisconnect(card, SCARD_LEAVE_CARD);
        stop = true;
        if (server.joinable()) server.join();
        if (context != 0) SCardReleaseContext(context);
    }
};

bool reader_listed(SCARDCONTEXT context) {
    DWORD size = 0;
    if (SCardListReaders(context, nullptr, nullptr, &size) != SCARD_S_SUCCESS) return false;
    std::vector<char> readers(size);
    if (SCardListReaders(context, nullptr, readers.data(), &size) != SCARD_S_SUCCESS) return false;
    for (const char* r = readers.data(); *r != '\0'; r += std::strlen(r) + 1)
        if (std::strcmp(r, kReader) == 0) return true;
    return false;
}

// Waits up to 10 s for the reader to hold a card (or none).
bool wait_for_slot(SCARDCONTEXT context, bool card) {
    SCARD_READERSTATE state{};
    state.szReader = kReader;
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    for (int i = 0; i < 40; ++i) {
        const LONG rc = SCardGetStatusChange(context, 250, &state, 1);
        if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT)) return false;
        if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == card) return true;
        state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
    }
    return false;
}

// A card with only its file tree: nothing slow to generate.
std::shared_ptr<simcard::VirtualCard> bare_card() {
    simcard::CardProfile profile;
    profile.ca_count = 0;
    return std::make_shared<simcard::VirtualCard>(simcard::build_card(profile));
}

bool exchange(SCARDHANDLE card, const std::vector<BYTE>& apdu) {
    BYTE out[300];
    DWORD size = sizeof out;
    return SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()), nullptr,
                         out, &size) == SCARD_S_SUCCESS &&
           size >= 2 && out[size - 2] == 0x90;
}

int skip(const char* why) {
    std::printf("pcsc bench skipped: %s\n", why);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: simcard_pcsc_bench [COUNT]\n");
        return 2;
    }
    std::ostringstream server_log;  // outlives the server thread
    Session s;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &s.context) != SCARD_S_SUCCESS)
        return skip("pcscd is not running");
    if (!reader_listed(s.context)) return skip("pcscd has no reader \"Virtual PCD 00 00\" (vpcd)");
    if (!wait_for_slot(s.context, false)) return skip("another card holds the vpcd slot");

    s.served = bare_card();
    s.server = std::thread([&] {
        simcard::serve_vpcd(*s.served, simcard::Endpoint{"127.0.0.1", simcard::kVpcdPort}, s.stop,
                            server_log);
    });
    DWORD protocol = 0;
    if (!wait_for_slot(s.context, true) ||
        SCardConnect(s.context, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &s.card,
                     &protocol) != SCARD_S_SUCCESS) {
        std::fprintf(stderr, "the card did not appear in %s\n%s", kReader,
                     server_log.str().c_str());
        return 1;
    }

    // SELECT EF.DIR by path, then READ BINARY of it, in turn.
    const std::vector<BYTE> apdus[] = {{0x00, 0xA4, 0x08, 0x0C, 0x02, 0x2F, 0x00},
                                       {0x00, 0xB0, 0x00, 0x00, 0x00}};
    for (int i = 0; i < 10; ++i)  // warm-up
        exchange(s.card, apdus[i % 2]);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        if (!exchange(s.card, apdus[i % 2])) {
            std::fprintf(stderr, "APDU %d failed\n", i);
            return 1;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("APDUs through pcscd (vpcd): %d in %.3f s: %.0f APDUs per second, %.3f ms each\n",
                count, seconds, count / seconds, 1000.0 * seconds / count);
    return 0;
}
