#include "pin_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace vaultix {
namespace {

// Longer than any PIN the checks accept; the buffer is reserved once so that no copy of a
// PIN is left behind by a reallocation.
constexpr size_t kMaxKept = 64;

// Terminal echo off for its lifetime, when standard input is a terminal.
class EchoOff {
  public:
    EchoOff() {
        tty_ = tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (!tty_) return;
        termios quiet = saved_;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    ~EchoOff() {
        if (tty_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    termios saved_{};
    bool tty_ = false;
};

void readLine(cardtool::Secret* pin) {
    std::string& value = pin->value();
    value.reserve(kMaxKept + 1);
    // Byte by byte from the descriptor: no stdio buffer keeps a copy of the PIN.
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') {
        if (value.size() <= kMaxKept) value.push_back(c);
    }
    c = 0;
    if (!value.empty() && value.back() == '\r') value.pop_back();
}

}  // namespace

void readPin(const char* prompt, bool fromStdin, cardtool::Secret* pin) {
    pin->clear();
    if (fromStdin) {
        readLine(pin);
        return;
    }
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    {
        EchoOff quiet;
        readLine(pin);
    }
    std::fprintf(stderr, "\n");
}

}  // namespace vaultix
