// A card image (JSON) in an in-process reader, for the programs' --image: a card without PC/SC.
#pragma once

#include <string>

namespace simcard {

// Attaches a reader of the given name holding the image's card; every WinSCard caller in the
// process then sees it. Throws std::runtime_error (ImageError) when the image cannot be read,
// and on Windows, where the virtual card is not built, always.
void attach_image_reader(const std::string& reader, const std::string& image);

}  // namespace simcard
