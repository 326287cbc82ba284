// The PIN as mdhost reads it: from the terminal without echo, or a line of standard input.
// Never from the command line, never printed.
#pragma once

#include "secret/secret.h"

namespace mdhost {

using Pin = platform::Secret;

// Reads one line into *pin (its line end dropped): with the prompt on stderr and echo off when
// reading from a terminal, silently from standard input when fromStdin is set. End of input
// gives an empty PIN.
void ReadPin(const char* prompt, bool fromStdin, Pin* pin);

}  // namespace mdhost
