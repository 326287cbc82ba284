// A small in-process card and a fixture with a WinSCard context over virtual readers only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/virtual_reader.h"
#include "platform/win32.h"

namespace scard_test {

using Bytes = std::vector<uint8_t>;

// The bytes that EchoCard gives by default; the status tests compare their results with this same
// function.
inline Bytes test_atr() {
    return {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A, 0x31, 0xFE, 0x58, 0xC8, 0x0D, 0x51};
}

// Answers every command with the command itself and 90 00; counts resets and commands.
class EchoCard : public platform::CardEndpoint {
  public:
    explicit EchoCard(Bytes atr = test_atr()) : atr_(std::move(atr)) {}
    Bytes atr() override { return atr_; }
    Bytes transmit(const Bytes& apdu) override {
        // Counted before the faults below, so commands that fail or get a malformed answer count
        // as well.
        ++commands;
        // Takes precedence over mumbles when both are set.
        if (broken) throw std::runtime_error("card fault");
        // One byte is too short to hold the two status bytes.
        if (mumbles) return {0x90};
        Bytes answer(apdu);
        answer.push_back(0x90);
        answer.push_back(0x00);
        return answer;
    }
    void reset() override { ++resets; }

    // Atomic, so the counts hold when the card is called from another thread than the one that
    // reads them.
    std::atomic<int> resets{0};
    std::atomic<int> commands{0};
    bool broken = false;   // transmit throws
    bool mumbles = false;  // answers without status words

  private:
    Bytes atr_;
};

// Base for the card tests: a fresh context and a card that isn't in a reader yet. Derived fixtures
// attach it after calling this SetUp.
class ScardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("VAULTIX_PCSCLITE", "none", 1);  // real readers would make lists unpredictable
        ASSERT_EQ(SCARD_S_SUCCESS,
                  SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
    }
    void TearDown() override {
        SCardReleaseContext(context);
        // Readers don't belong to the context, so they are removed separately. One left behind
        // would make the next test's attach fail, as duplicate names are refused.
        platform::detach_all_virtual_readers();
    }

    // Offers T0 and T1 and expects T1 to be chosen. Failures are recorded, not fatal, so refusals
    // are tested with SCardConnectA directly.
    SCARDHANDLE connect(const char* reader, DWORD share = SCARD_SHARE_SHARED) {
        SCARDHANDLE handle = 0;
        DWORD protocol = 0;
        EXPECT_EQ(SCARD_S_SUCCESS,
                  SCardConnectA(context, reader, share, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                                &handle, &protocol));
        EXPECT_EQ(static_cast<DWORD>(SCARD_PROTOCOL_T1), protocol);
        return handle;
    }

    // Sends one command and returns the result code. The default capacity holds 256 data bytes and
    // two status bytes; a smaller one tests short buffers.
    static LONG transmit(SCARDHANDLE handle, const Bytes& apdu, Bytes* answer = nullptr,
                         DWORD capacity = 258) {
        // Keeps at least one byte, so that the buffer pointer is real even when the call is told
        // that the capacity is 0.
        Bytes buffer(capacity == 0 ? 1 : capacity);
        DWORD length = capacity;
        const LONG rv =
            SCardTransmit(handle, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()),
                          nullptr, buffer.data(), &length);
        if (answer != nullptr) {
            // Cuts the answer to the length received and empties it after a failure, so a caller
            // never sees filler bytes.
            buffer.resize(rv == SCARD_S_SUCCESS ? length : 0);
            *answer = buffer;
        }
        return rv;
    }

    // The answer EchoCard gives to a command: seven bytes of select_mf come back as nine.
    static Bytes with_sw(Bytes apdu) {
        apdu.push_back(0x90);
        apdu.push_back(0x00);
        return apdu;
    }

    const Bytes select_mf{0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    // Shared with the reader, so a test can still read the counters after the card is removed or
    // the reader detached.
    std::shared_ptr<EchoCard> card = std::make_shared<EchoCard>();
    SCARDCONTEXT context = 0;
};

}  // namespace scard_test
