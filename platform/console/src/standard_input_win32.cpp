// Standard input through its handle; echo through the console mode.
#include <windows.h>

#include "standard_input.h"

namespace console {

bool readInputByte(char* byte) {
    DWORD read = 0;
    // At the end of a file ReadFile succeeds with zero bytes, so the count must be checked as
    // well.
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), byte, 1, &read, nullptr) && read == 1;
}

struct EchoOff::Saved {
    HANDLE input = nullptr;
    DWORD mode = 0;
};

EchoOff::EchoOff() {
    auto saved = std::make_unique<Saved>();
    saved->input = GetStdHandle(STD_INPUT_HANDLE);
    // Fails when input is a file or pipe. saved_ then stays empty, and the destructor leaves the
    // mode alone.
    if (GetConsoleMode(saved->input, &saved->mode) == 0) return;
    SetConsoleMode(saved->input, saved->mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    saved_ = std::move(saved);
}

EchoOff::~EchoOff() {
    if (saved_) SetConsoleMode(saved_->input, saved_->mode);
}

}  // namespace console
