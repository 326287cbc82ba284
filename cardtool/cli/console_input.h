// Standard input for secrets: one byte at a time, and the terminal's echo switched off.
#pragma once

namespace vaultix {

// Terminal echo off for its lifetime, when standard input is a terminal (a console on Windows).
class EchoOff {
  public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

  private:
    unsigned long saved_ = 0;
    void* state_ = nullptr;
};

// Reads one byte from standard input without a stdio buffer (which would keep a copy of a
// secret). False at the end of the input or on an error.
bool readInputByte(char* c);

}  // namespace vaultix
