// File names by their suffix, as Windows compares them: without regard to case.
#pragma once

#include <string_view>

namespace keyfiles {

// True when name ends in suffix, ASCII letters compared without regard to case; suffix is
// given in lower case (".pem"). A name shorter than suffix never matches ("pem" is not ".pem").
bool endsWithNoCase(std::string_view name, std::string_view suffix);

}  // namespace keyfiles
