// The check of the PIN typed into the card dialogs that write (delete, update, import, check).
#pragma once

#include <string_view>

#include "cardtool/codes.h"

namespace cardtool {

// The message for a PIN field the dialogs refuse, in the order of the checks: empty, fewer than
// 4 characters, more than 8, a character other than 0 to 9. Null when the PIN passes.
const char* pinFieldError(std::string_view pin);

}  // namespace cardtool
