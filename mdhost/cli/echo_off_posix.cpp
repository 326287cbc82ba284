// Echo off through the terminal's termios flags.
#include <termios.h>
#include <unistd.h>

#include "echo_off.h"

namespace mdhost {

struct EchoOff::Saved {
    termios mode{};
};

EchoOff::EchoOff() {
    auto saved = std::make_unique<Saved>();
    // When standard input is no terminal, m_saved stays null and the destructor changes nothing.
    if (tcgetattr(STDIN_FILENO, &saved->mode) != 0) return;
    // Only the copy is altered; the saved mode stays as found for the destructor.
    termios quiet = saved->mode;
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    m_saved = std::move(saved);
}

EchoOff::~EchoOff() {
    if (m_saved) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved->mode);
}

}  // namespace mdhost
