// What listing a card (readCard, openCard, connectToCard) gives the front ends, as data.
#pragma once

#include <string>
#include <vector>

#include "cardlib/types.h"
#include "cardtool/output.h"

namespace cardtool {

// One certificate of the list: column 0 the object's label, column 1 typeText().
struct CertItem {
    std::string label;
    bool authority = false;
    sc_pkcs15_id_t id{};  // the PKCS#15 ID (at most 255 bytes)

    // "CA cert" or "User cert".
    const char* typeText() const;
    // The ID in upper-case hex ("45"), as vaultix names certificates.
    std::string idHex() const;
};

struct CardListing {
    // Negative on failure; on success the number of PIN objects. -1407 when the card has no
    // PIN, or none that is a user PIN; -1105 when the card was removed.
    int code = 0;
    // Negative when listing the certificates failed (the output then says so); the PIN state
    // is listed all the same.
    int certListCode = 0;
    // The output after the operation (texts exactly as the main window shows them).
    Output output;
    // The certificate list: the front end empties its list and shows these, CA items first.
    std::vector<CertItem> items;
    // Button changes. The enable flags only ever enable (a false leaves the button as it
    // was); disablePinButtons (a failed Connect) disables both PIN buttons and hides the five
    // further buttons. The five further buttons are never shown by a listing.
    bool enablePinChange = false;
    bool enablePinUnblock = false;
    bool disablePinButtons = false;
    // Give the certificate list the focus (a bind succeeded).
    bool focusCertList = false;

    // Facts for the command line: the user PIN found (label and tries left, -1 unknown),
    // the number of PIN objects, the card's driver name.
    bool userPinFound = false;
    std::string userPinLabel;
    int userPinTriesLeft = -1;
    int pinCount = 0;
    std::string driverName;
};

}  // namespace cardtool
