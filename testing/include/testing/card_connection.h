// A WinSCard connection to the card in a reader (shared, T=1), as the minidriver and the card
// library make one: for tests that exchange APDUs with a card in pcscd's vpcd reader or in a
// virtual reader of the platform layer. Disconnected and released when destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace vxtest {

class CardConnection {
  public:
    using Bytes = std::vector<uint8_t>;

    CardConnection() = default;
    ~CardConnection() { close(); }
    CardConnection(const CardConnection&) = delete;
    CardConnection& operator=(const CardConnection&) = delete;

    // Establishes a context and connects to the reader's card; SCARD_S_SUCCESS, or the status
    // of the call that failed (nothing is then held).
    LONG open(const std::string& reader, DWORD scope = SCARD_SCOPE_SYSTEM);
    void close();

    SCARDCONTEXT context() const { return context_; }
    SCARDHANDLE handle() const { return handle_; }
    DWORD protocol() const { return protocol_; }

    // The response APDU (data and status word) to a command APDU; empty, and a failure of the
    // running test, when SCardTransmit fails.
    Bytes transmit(const Bytes& command);
    // The card's ATR as SCardStatus reports it; empty, and a failure of the test, on an error.
    Bytes atr();

  private:
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE handle_ = 0;
    DWORD protocol_ = 0;
};

}  // namespace vxtest
