// Runs a console program the way an installer does and collects what it prints, for the tests
// of the installer helpers (native and under Wine).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace installer_test {

struct RunResult {
    int exit_code = -1;  // the program's exit status; -1 when it did not exit normally
    std::string output;  // its standard output
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs argv[0] (searched in PATH when it has no slash) with the arguments, the current
// environment plus `overrides`, standard input empty and standard error inherited.
RunResult run_program(const std::vector<std::string>& argv, const Environment& overrides = {});

// The text with every CR LF turned into LF (Windows programs print CR LF on a console pipe).
std::string without_cr(const std::string& text);

}  // namespace installer_test
