// An in-process reader holding a virtual card image (JSON), for running without PC/SC.
#pragma once

#include <string>

namespace mdhost {

// Attaches a reader with the card of the image and returns the reader's name. Throws
// std::runtime_error when the image cannot be opened or the build has no virtual card.
std::string AttachImageReader(const std::string& imagePath);

}  // namespace mdhost
