// The card as the minidriver takes it: what makes it refuse the card, verify the wrong PIN, or
// serve a certificate with another key (or none). The check reports these; an import refuses
// a card that has any, since Windows would not serve what it writes.
#pragma once

#include <string>
#include <vector>

#include "cardlib/pkcs15.h"

namespace cardtool {

// One text per fault ("* Error: ...\n"), in a fixed order; empty for a sound card. Reads the
// card (EF.DIR, the files entries name, the PIN's state without spending a try); writes
// nothing. The card must be locked by the caller.
std::vector<std::string> structureFaults(sc_pkcs15_card_t* p15card);

// The first two directories of the ODF that name one file, as "3F0050154404"; "" when none do.
std::string sharedDirectoryFile(const sc_pkcs15_card_t* p15card);

}  // namespace cardtool
