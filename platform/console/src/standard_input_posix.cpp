// Standard input through its descriptor; echo through the terminal's termios flags.
#include <termios.h>
#include <unistd.h>

#include "standard_input.h"

namespace console {

bool readInputByte(char* byte) {
    return ::read(STDIN_FILENO, byte, 1) == 1;
}

struct EchoOff::Saved {
    termios mode{};
};

EchoOff::EchoOff() {
    auto saved = std::make_unique<Saved>();
    if (tcgetattr(STDIN_FILENO, &saved->mode) != 0) return;
    termios quiet = saved->mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    saved_ = std::move(saved);
}

EchoOff::~EchoOff() {
    if (saved_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->mode);
}

}  // namespace console
