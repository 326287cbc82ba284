// Arbitrary APDU sequences against a small personalised card. Input: frames of a 1-byte
// length and that many bytes (length 0 is a card reset); each input starts from the same card.
// The PIN is verified first so that the writes and key operations are reachable too.
#include <cstddef>
#include <cstdint>

#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "fixed_card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    simcard::VirtualCard card(vxfuzz::fixedCard());
    const bool verified = size > 0 && (data[0] & 1);
    if (verified) {
        card.transmit({0x00, 0xA4, 0x08, 0x0C, 0x02, 0x50, 0x15});
        card.transmit({0x00, 0x20, 0x00, 0x81, 0x04, 0x31, 0x32, 0x33, 0x34});
    }
    size_t pos = size > 0 ? 1 : 0;
    while (pos < size) {
        const size_t length = data[pos++];
        if (length == 0) {
            card.reset();
            continue;
        }
        const size_t take = length < size - pos ? length : size - pos;
        const std::vector<uint8_t> apdu(data + pos, data + pos + take);
        pos += take;
        const std::vector<uint8_t> response = card.transmit(apdu);
        if (response.size() < 2) __builtin_trap();  // every answer ends with a status word
    }
    return 0;
}
