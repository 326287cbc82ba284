/*
 * Clears the console's echo flag and restores the saved mode on destruction; single bytes come
 * from ReadFile.
 */
#include <windows.h>

#include "console_input.h"

namespace vaultix {

EchoOff::EchoOff() {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (in == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &mode)) return;  // not a console
    saved_ = mode;
    SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    // Stays null for a file or pipe, so the destructor then leaves the handle alone.
    state_ = in;
}

EchoOff::~EchoOff() {
    if (state_) SetConsoleMode(static_cast<HANDLE>(state_), static_cast<DWORD>(saved_));
}

bool readInputByte(char* c) {
    DWORD got = 0;
    return ReadFile(GetStdHandle(STD_INPUT_HANDLE), c, 1, &got, nullptr) && got == 1;
}

}  // namespace vaultix
