#include "pin_input.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "echo_off.h"

namespace mdhost {

void ReadPin(const char* prompt, bool fromStdin, Pin* pin) {
    std::string line;
    if (fromStdin) {
        std::getline(std::cin, line);
    } else {
        std::fprintf(stderr, "%s", prompt);
        {
            EchoOff quiet;
            std::getline(std::cin, line);
        }
        std::fprintf(stderr, "\n");
    }
    // A line typed on Windows may end in CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    pin->value.assign(line.begin(), line.end());
    SecureZeroMemory(line.data(), line.size());
}

}  // namespace mdhost
