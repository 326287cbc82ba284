// A log of every APDU exchange with its answer and timing. One line per exchange:
//   #<n> t=<seconds since the trace began> <microseconds>us > <command hex> < <response hex> <name>
// The data of commands that carry secrets (VERIFY, CHANGE REFERENCE DATA, RESET RETRY COUNTER,
// PUT KEY) is written as "**" per byte; the header, Lc and Le stay visible.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <string>

#include "simcard/secret.h"

namespace simcard {

class Trace {
  public:
    // Appends to the file.
    explicit Trace(const std::filesystem::path& file);
    // Writes to a stream the caller keeps alive.
    explicit Trace(std::ostream& out);

    void exchange(ByteView command, ByteView response, std::chrono::microseconds took);
    // A line about the card itself ("power on", "reset" ...).
    void note(const std::string& text);

  private:
    std::ofstream file_;
    std::ostream* out_;
    std::mutex mutex_;
    unsigned long count_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The command as the trace writes it: hex, secret data masked.
std::string masked_command(ByteView command);

}  // namespace simcard
