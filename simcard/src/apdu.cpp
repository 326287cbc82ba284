// ISO 7816-4 command APDU cases: 1, 2S, 3S, 4S, 2E, 3E, 4E.
#include "simcard/apdu.h"

namespace simcard {

// Gives nothing unless the length bytes account for the whole of raw, with neither a missing nor a
// surplus byte. An Le of zero asks for the maximum: 00 B0 00 00 00 yields le 256.
std::optional<CommandApdu> parse_apdu(ByteView raw) {
    if (raw.size() < 4) return std::nullopt;
    CommandApdu c;
    c.cla = raw[0];
    c.ins = raw[1];
    c.p1 = raw[2];
    c.p2 = raw[3];
    const size_t n = raw.size();
    if (n == 4) return c;  // case 1
    const size_t b1 = raw[4];
    if (n == 5) {  // case 2S
        c.le = b1 == 0 ? 256 : b1;
        return c;
    }
    if (b1 != 0) {  // short Lc
        // With an Lc of 8, 13 bytes is case 3S and 14 is case 4S, the last byte being Le.
        if (n != 5 + b1 && n != 6 + b1) return std::nullopt;
        c.data_offset = 5;
        c.data = raw.subspan(5, b1);
        if (n == 6 + b1) c.le = raw[n - 1] == 0 ? 256 : raw[n - 1];
        return c;
    }
    // A zero fifth byte with more behind it announces two-byte lengths, so six bytes in total
    // cannot be valid.
    c.extended = true;
    if (n < 7) return std::nullopt;
    const size_t b23 = static_cast<size_t>(raw[5] << 8 | raw[6]);
    if (n == 7) {  // case 2E
        c.le = b23 == 0 ? 65536 : b23;
        return c;
    }
    // Lc 01 00 means 256 data bytes: 263 bytes in all, or 265 with a two-byte Le.
    if (b23 == 0 || (n != 7 + b23 && n != 9 + b23)) return std::nullopt;
    c.data_offset = 7;
    c.data = raw.subspan(7, b23);
    if (n == 9 + b23) {
        const size_t le = static_cast<size_t>(raw[n - 2] << 8 | raw[n - 1]);
        c.le = le == 0 ? 65536 : le;
    }
    return c;
}

Bytes Response::encode() const {
    Bytes out = data;
    out.push_back(static_cast<uint8_t>(sw >> 8));
    out.push_back(static_cast<uint8_t>(sw));
    return out;
}

}  // namespace simcard
