// How the Windows smart card host finds the minidriver for a card: the card type under
// HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Cryptography\Calais\SmartCards" whose "ATR" matches the
// card's ATR under its "ATRMask" names the library in its "80000001" value, which is loaded from
// the system folder. On Linux this reads the platform layer's registry and system folder.
#pragma once

#include <string>

#include "mdhost/card_session.h"

namespace mdhost {

struct CardRegistration {
    std::string cardType;  // the key's name
    std::string library;   // the path the library is loaded from
};

// The ATR of the card in the reader (connects shared, then disconnects). Throws CardError.
Bytes ReadAtr(const std::string& reader);

// The first card type, in the registry's order, whose ATR and mask (both REG_BINARY, of the
// card's ATR length) match the ATR and that names a library. Throws std::runtime_error when no
// card type matches.
CardRegistration FindRegisteredMinidriver(const Bytes& atr);

// Whether atr matches a card type's ATR under its mask: same length, equal where the mask is set.
bool AtrMatches(const Bytes& atr, const Bytes& typeAtr, const Bytes& mask);

// Where the system folder's file of that name lives on this machine.
std::string SystemLibraryPath(const std::string& name);

}  // namespace mdhost
