// Command APDUs of ISO 7816-4, short and extended, and the response the card builds.
#pragma once

#include <cstdint>
#include <optional>

#include "simcard/secret.h"
#include "simcard/status_words.h"

namespace simcard {

struct CommandApdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    ByteView data;             // points into the buffer that was parsed
    std::optional<size_t> le;  // absent: no response data expected; 256 or 65536 for 00
    bool extended = false;
    size_t data_offset = 0;  // where the data starts in the raw APDU

    uint16_t p1p2() const { return static_cast<uint16_t>(p1 << 8 | p2); }
    bool has_data() const { return !data.empty(); }
};

// Parses the four cases in short and extended form; nothing when the lengths do not add up.
std::optional<CommandApdu> parse_apdu(ByteView raw);

struct Response {
    Bytes data;
    uint16_t sw = sw::kOk;

    Response() = default;
    Response(uint16_t status) : sw(status) {}  // NOLINT: a bare status is a response
    Response(Bytes d, uint16_t status = sw::kOk) : data(std::move(d)), sw(status) {}
    Bytes encode() const;
};

}  // namespace simcard
