#include "pin_input.h"

#include <cstdio>
#include <iostream>
#include <string>

#include "echo_off.h"

namespace mdhost {

void Wipe(void* data, size_t size) {
    volatile uint8_t* p = static_cast<volatile uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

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
    Wipe(line.data(), line.size());
}

}  // namespace mdhost
