// `mdhost conformance`: every check a host can make against a minidriver and its card, printed
// as a pass/fail table.
#pragma once

#include <string>

#include "mdhost/card_session.h"
#include "pin_input.h"

namespace mdhost {

// Runs the checks on the card in the reader; 0 when every check passed, 1 otherwise.
int Conformance(const MinidriverLibrary& library, const std::string& reader, const Pin& pin);

}  // namespace mdhost
