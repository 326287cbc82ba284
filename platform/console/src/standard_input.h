// Standard input of the system: byte by byte, and the terminal's echo.
#pragma once

#include <memory>

namespace console {

// One byte of standard input; false at the end of input or on an error.
bool readInputByte(char* byte);

// Turns echo off for its lifetime where standard input is a terminal (or console); does
// nothing otherwise. Restores the previous mode when destroyed.
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace console
