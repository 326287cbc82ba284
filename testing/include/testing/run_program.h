// Runs programs and collects what they print: a console program the way an installer runs it
// (argument list, chosen environment), or a shell command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vxtest {

struct RunResult {
    int exit_code = -1;  // the program's exit status; -1 when it did not exit normally
    std::string output;  // its standard output
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs argv[0] (searched in PATH when it has no slash) with the arguments, the current
// environment plus `overrides`, standard input empty and standard error inherited.
RunResult run_program(const std::vector<std::string>& argv, const Environment& overrides = {});

// Runs a shell command line and returns its standard output; its exit status (or -1 when it did
// not exit normally) goes to *status when given.
std::string run_command(const std::string& command, int* status = nullptr);

// The text with every CR LF turned into LF (Windows programs print CR LF on a console pipe).
std::string without_cr(const std::string& text);

}  // namespace vxtest
