// A reader holding a card image (JSON) in process, for running without PC/SC.
#pragma once

#include <string>

namespace vaultix {

// Attaches the image's card in a reader of its own and returns the reader's name. Throws
// std::runtime_error when the image cannot be opened or the build has no virtual card.
std::string attachImageReader(const std::string& imagePath);

}  // namespace vaultix
