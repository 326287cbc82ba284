// What registration needs to know about a card, as plain data: the front ends fill it from a
// bound card (card_facts_pkcs15.h), the Windows check program from files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vaultix::registration {

using Bytes = std::vector<uint8_t>;

struct CertFacts {
    Bytes der;               // the certificate as read from the card
    bool authority = false;  // the PKCS#15 authority flag
    Bytes id;                // the PKCS#15 ID
    std::string label;       // the object's label (shown, not registered)
};

// One authentication object of the card, in directory order.
struct PinFacts {
    std::string label;
    unsigned flags = 0;  // PKCS#15 PinFlags, bit n as 1 << n
};

struct CardFacts {
    std::string label;   // the token label; absent counts as empty
    std::string serial;  // the PKCS#15 token serial as text
    std::vector<PinFacts> pins;
    std::vector<CertFacts> certificates;  // in the card's order, readable ones only
    // Certificates the card lists but that could not be read: each is a certificate not
    // registered, so each counts as an error of the run.
    int unreadable = 0;
};

}  // namespace vaultix::registration
