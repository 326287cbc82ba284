// The PIN as mdhost reads it: from the terminal without echo, or a line of standard input.
// Never from the command line, never printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace mdhost {

// A PIN in memory, wiped when released.
struct Pin {
    std::vector<uint8_t> value;
    Pin() = default;
    Pin(const Pin&) = delete;
    Pin& operator=(const Pin&) = delete;
    ~Pin() { SecureZeroMemory(value.data(), value.size()); }
};

// Reads one line into *pin (its line end dropped): with the prompt on stderr and echo off when
// reading from a terminal, silently from standard input when fromStdin is set. End of input
// gives an empty PIN.
void ReadPin(const char* prompt, bool fromStdin, Pin* pin);

}  // namespace mdhost
