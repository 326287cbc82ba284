// One connection to a card served over loopback TCP (`vcard serve --listen`). Every message,
// both ways, is a 2-byte big-endian length and that many bytes; a 1-byte message towards the
// card is a control code (0 power off, 1 power on, 2 reset, 4 get ATR).
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace winscard_tcp {

using Bytes = std::vector<uint8_t>;

enum class Control : uint8_t { PowerOff = 0, PowerOn = 1, Reset = 2, GetAtr = 4 };

class CardLink {
  public:
    // Connects to "HOST:PORT" (numeric IPv4); ok() tells whether it worked.
    explicit CardLink(const std::string& address);
    ~CardLink();
    CardLink(const CardLink&) = delete;
    CardLink& operator=(const CardLink&) = delete;

    bool ok() const { return m_socket != INVALID_SOCKET; }
    bool Send(Control code);
    // The card's answer to the ATR request; empty when the link failed.
    Bytes Atr();
    // The response APDU to a command APDU; false when the link failed.
    bool Exchange(const uint8_t* command, size_t size, Bytes* response);

  private:
    bool SendFrame(const uint8_t* data, size_t size);
    bool ReceiveFrame(Bytes* data);
    bool SendAll(const char* data, size_t size);
    bool ReceiveAll(char* data, size_t size);

    SOCKET m_socket = INVALID_SOCKET;
    bool m_started = false;
};

}  // namespace winscard_tcp
