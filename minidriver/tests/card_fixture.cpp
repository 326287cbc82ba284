/*
 * Builds sample card contents for tests: filler certificates with a valid outer length, and a card
 * whose key and first certificate share an iD.
 */
#include "card_fixture.h"

namespace romini_test {

Bytes FakeCertificate(size_t length, uint8_t fill) {
    Bytes cert(length, fill);
    cert[0] = 0x30;
    cert[1] = 0x82;
    // A length of 700 stores 696, as 02 B8; length must be at least 4.
    cert[2] = (uint8_t)((length - 4) >> 8);
    cert[3] = (uint8_t)(length - 4);
    return cert;
}

P15Card BasicCard() {
    P15Card card;
    card.certs = {{{0x45}, FakeCertificate(700, 0x11), false, {}},
                  {{0x50}, FakeCertificate(600, 0x22), true, {}}};
    card.keys = {{{0x45}, kUsageSign | kUsageNonRepudiation, 0x02, 2048, {}, true}};
    return card;
}

}  // namespace romini_test
