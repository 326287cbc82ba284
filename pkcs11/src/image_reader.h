// The in-process reader for VAULTIX_CARD_IMAGE: a card image tried without a card reader.
#pragma once

namespace vxp11 {

// The reader's name as the slot shows it.
constexpr const char* kImageReader = "Vaultix Image Reader";

// Once per process, when VAULTIX_CARD_IMAGE names a card image: attaches it in its reader
// (no card command). An image that cannot be read gives no reader.
void attachImageReader();

}  // namespace vxp11
