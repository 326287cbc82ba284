// The --registered mode of mdhost: the minidriver is the one the smart card registration names
// for the card in the reader, as the Windows smart card host finds it.
#pragma once

#include <string>

namespace mdhost {

// The library's path for the card in the reader; tells on standard error which card type
// matched. Throws std::runtime_error (or CardError) when there is none.
std::string RegisteredLibrary(const std::string& reader);

}  // namespace mdhost
