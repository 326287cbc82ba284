// `VaultixTool --image CARD.json` (Linux): the card image in an in-process reader, so the tool
// runs on a virtual card without PC/SC.
#pragma once

#include <string>

// Attaches the reader "Vaultix Virtual Reader 0" holding the image's card. Throws
// std::runtime_error (simcard::ImageError) when the image cannot be read.
void attachImageReader(const std::string& imagePath);
