// Reads a card's PKCS#15 application through APDUs, the way the minidriver does: SELECT by the
// stored path, READ BINARY in chunks of 244 until the card stops, then the codec decodes.
#pragma once

#include <functional>

#include "card_fixture.h"
#include "pkcs15/codec.h"
#include "simcard/certificates.h"

namespace simcard::test {

Bytes read_file(platform::CardEndpoint& card, const Bytes& path);
Bytes append(Bytes path, uint16_t fid);

struct Application {
    pkcs15::TokenInfo token;
    std::vector<pkcs15::Object> pins, private_keys, public_keys, certificates;
};
Application read_application(platform::CardEndpoint& card);

// A certificate file read as the minidriver does: the first 4 bytes give the length.
Certificate certificate_at(platform::CardEndpoint& card, const Bytes& path);

// A card reached through some transmit function (a PC/SC handle, a socket ...).
class FunctionEndpoint : public platform::CardEndpoint {
  public:
    explicit FunctionEndpoint(std::function<Bytes(const Bytes&)> send) : send_(std::move(send)) {}
    std::vector<uint8_t> atr() override { return {}; }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override { return send_(apdu); }
    void reset() override {}

  private:
    std::function<Bytes(const Bytes&)> send_;
};

}  // namespace simcard::test
