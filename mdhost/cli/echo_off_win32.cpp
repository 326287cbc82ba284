// Echo off through the console mode of standard input.
#include <windows.h>

#include "echo_off.h"

namespace mdhost {

struct EchoOff::Saved {
    HANDLE input;
    DWORD mode = 0;
};

EchoOff::EchoOff() {
    auto saved = std::make_unique<Saved>();
    saved->input = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(saved->input, &saved->mode) == 0) return;
    SetConsoleMode(saved->input, saved->mode & ~(DWORD)ENABLE_ECHO_INPUT);
    m_saved = std::move(saved);
}

EchoOff::~EchoOff() {
    if (m_saved) SetConsoleMode(m_saved->input, m_saved->mode);
}

}  // namespace mdhost
