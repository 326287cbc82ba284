#include "pin_prompt.h"

#include <cstdio>

#include "console_input.h"

namespace vaultix {
namespace {

// Longer than any PIN the checks accept; the buffer is reserved once so that no copy of a
// PIN is left behind by a reallocation.
constexpr size_t kMaxPinKept = 64;
constexpr size_t kMaxPasswordKept = 1024;

void readLine(cardtool::Secret* pin, size_t maxKept) {
    std::string& value = pin->value();
    value.reserve(maxKept + 1);
    // Byte by byte from the descriptor: no stdio buffer keeps a copy of the PIN.
    char c = 0;
    while (readInputByte(&c) && c != '\n') {
        if (value.size() <= maxKept) value.push_back(c);
    }
    c = 0;
    if (!value.empty() && value.back() == '\r') value.pop_back();
}

void readSecret(const char* prompt, bool fromStdin, cardtool::Secret* secret, size_t maxKept) {
    secret->clear();
    if (fromStdin) {
        readLine(secret, maxKept);
        return;
    }
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    {
        EchoOff quiet;
        readLine(secret, maxKept);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace

void readPin(const char* prompt, bool fromStdin, cardtool::Secret* pin) {
    readSecret(prompt, fromStdin, pin, kMaxPinKept);
}

void readPassword(const char* prompt, bool fromStdin, cardtool::Secret* password) {
    readSecret(prompt, fromStdin, password, kMaxPasswordKept);
}

}  // namespace vaultix
