#include "pin_input.h"

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace mdhost {
namespace {

// Turns terminal echo off for its lifetime, where standard input is a terminal.
class EchoOff {
  public:
#ifdef _WIN32
    EchoOff() : m_input(GetStdHandle(STD_INPUT_HANDLE)) {
        m_console = GetConsoleMode(m_input, &m_mode) != 0;
        if (m_console) SetConsoleMode(m_input, m_mode & ~(DWORD)ENABLE_ECHO_INPUT);
    }
    ~EchoOff() {
        if (m_console) SetConsoleMode(m_input, m_mode);
    }

  private:
    HANDLE m_input;
    DWORD m_mode = 0;
    bool m_console = false;
#else
    EchoOff() {
        m_tty = tcgetattr(STDIN_FILENO, &m_mode) == 0;
        if (!m_tty) return;
        termios quiet = m_mode;
        quiet.c_lflag &= ~(tcflag_t)ECHO;
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~EchoOff() {
        if (m_tty) tcsetattr(STDIN_FILENO, TCSANOW, &m_mode);
    }

  private:
    termios m_mode{};
    bool m_tty = false;
#endif
  public:
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

}  // namespace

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
