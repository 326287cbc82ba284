// Prints what the card tool's writes cost on the virtual demo card: the APDUs and bytes of a
// PKCS#12 import (a 2048-bit key with one CA certificate), a certificate update and a key
// deletion, each beside the fewest the card allows for the same change (write_cost.h).
#pragma once

namespace bench {

// Runs the three writes through the core, as the windows do, in a registry of its own with the
// kit's card profile installed; with showCommands also every command each write sent (the data
// of PIN and key commands left out). False when a write failed (its code is printed).
bool printWriteFigures(bool showCommands);

}  // namespace bench
