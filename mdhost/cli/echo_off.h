// Terminal echo switched off while a PIN is typed.
#pragma once

#include <memory>

namespace mdhost {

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
    std::unique_ptr<Saved> m_saved;
};

}  // namespace mdhost
