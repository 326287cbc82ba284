/*
 * Switches the terminal's echo off through termios and puts the old settings back on destruction;
 * single bytes come straight from read(), retried after a signal.
 */
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console_input.h"

namespace vaultix {

EchoOff::EchoOff() {
    auto* saved = new termios{};
    if (tcgetattr(STDIN_FILENO, saved) != 0) {
        delete saved;
        return;
    }
    termios quiet = *saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    // Set only once the old settings were read, so with piped input the destructor finds null and
    // restores nothing.
    state_ = saved;
}

EchoOff::~EchoOff() {
    auto* saved = static_cast<termios*>(state_);
    if (!saved) return;
    tcsetattr(STDIN_FILENO, TCSANOW, saved);
    delete saved;
}

bool readInputByte(char* c) {
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, c, 1);
        if (n < 0 && errno == EINTR) continue;
        return n == 1;
    }
}

}  // namespace vaultix
