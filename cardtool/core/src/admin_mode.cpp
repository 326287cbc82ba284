/*
 * Chooses which further buttons a window offers for a card listing, and reads the stored entry
 * that turns admin mode on; a negative listing code leaves the buttons at their initial state.
 */
#include "cardtool/admin_mode.h"

#include <cctype>
#include <string>

namespace cardtool {

FurtherButtons furtherButtons(const CardListing& listing, bool adminMode) {
    FurtherButtons b;
    if (!adminMode || listing.code < 0 || !listing.enablePinChange) return b;
    b.registerCerts = true;
    // Unblocking is offered for exactly the drivers the management functions serve.
    b.check = b.importKey = b.deleteKey = b.updateCert = listing.enablePinUnblock;
    return b;
}

bool adminModeSetting(SettingsStore& settings) {
    std::string value;
    if (!settings.value("AdminMode", &value)) return false;
    for (char& c : value)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "TRUE" passes after the lowering above, but "yes" or "1" with a trailing blank does not.
    return value == "true" || value == "1";
}

}  // namespace cardtool
