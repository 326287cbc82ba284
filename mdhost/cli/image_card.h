// The card of --image: a card image in an in-process reader that ROMINI can reach.
#pragma once

#include <string>

// Attaches the image's card under the reader name. Throws std::runtime_error when the image
// cannot be read, and on Windows always: ROMINI.dll works on the system's WinSCard handles,
// which no in-process reader has.
void AttachImageCard(const std::string& reader, const std::string& image);
