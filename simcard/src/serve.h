// Serving a card over TCP with the framing of the vsmartcard vpcd driver: every message in
// either direction is a 2-byte big-endian length followed by that many bytes. Towards the
// card a 1-byte message is a control code (0 power off, 1 power on, 2 reset, 4 get ATR, which
// is answered with the ATR); a longer one is a command APDU, answered with the response APDU.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "platform/virtual_reader.h"

namespace simcard {

struct Endpoint {
    std::string host = "127.0.0.1";
    uint16_t port = 0;
};

inline constexpr uint16_t kVpcdPort = 35963;

// "HOST:PORT", "HOST" or "" (the defaults fill what is missing).
std::optional<Endpoint> parse_endpoint(const std::string& text, uint16_t default_port);

// Serves one connection on the connected socket fd until it drops or stop is set.
void serve_connection(int fd, platform::CardEndpoint& card, const std::atomic<bool>& stop);

// Connects to pcscd's vpcd driver and serves the card until stop is set; a dropped or refused
// connection is retried every half second. Progress lines go to log. False when the host
// cannot be resolved.
bool serve_vpcd(platform::CardEndpoint& card, const Endpoint& vpcd, const std::atomic<bool>& stop,
                std::ostream& log);

// Listens on the endpoint and serves one client at a time until stop is set. port 0 picks a
// free port; on_listening (if given) learns the port before the first client is accepted.
// False when the endpoint cannot be listened on.
bool serve_listen(platform::CardEndpoint& card, const Endpoint& where,
                  const std::atomic<bool>& stop, std::ostream& log,
                  void (*on_listening)(uint16_t port) = nullptr);

}  // namespace simcard
