// The administrator mode: the main window's five management buttons shown by the listing's
// rule instead of always hidden.
#pragma once

#include "cardtool/card_listing.h"
#include "cardtool/settings.h"

namespace cardtool {

struct FurtherButtons {
    bool registerCerts = false;
    bool check = false;
    bool importKey = false;
    bool deleteKey = false;
    bool updateCert = false;
};

// Without the administrator mode: all hidden. With it, after a listing that found a user PIN:
// register for every such card; import, delete, update and check for the cards whose PIN can
// be unblocked (Setec and Siemens CardOS drivers). All hidden after any other listing.
FurtherButtons furtherButtons(const CardListing& listing, bool adminMode);

// The stored setting "AdminMode": true for "true" or "1" (any case), else false.
bool adminModeSetting(SettingsStore& settings);

}  // namespace cardtool
