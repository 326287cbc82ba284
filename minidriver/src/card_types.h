// The cards ROMINI serves: each is recognised by its exact ATR (no mask) and registered for the
// Windows smart card host under its card type name. The installation package's registry rows are
// generated from this list (installer/card_types.cmake reads the VX_CARD_TYPE lines), so a card
// is added here and nowhere else. Keep one VX_CARD_TYPE(name, ATR hex) per line.
#pragma once

#define VX_CARD_TYPES(VX_CARD_TYPE)                                \
    VX_CARD_TYPE("Vaultix CardOS 1", "3BF2180002C10A31FE58C80874") \
    VX_CARD_TYPE("Vaultix CardOS 2", "3BD21802C10A31FE58C80D51")
