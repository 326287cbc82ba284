// vaultix's command line: global options, the command and its arguments.
#pragma once

#include <string>
#include <vector>

namespace vaultix {

struct Options {
    std::string reader;  // name or index; empty: the default choice
    std::string image;   // a card image attached in process (Linux)
    std::string id;      // --id: the key a command names by its ID (delete)
    bool pinStdin = false;
    bool json = false;
    bool help = false;
    std::string command;  // empty with help: the global help
    std::vector<std::string> args;
};

// Parses argv. False with *error set for a usage error (unknown option, missing value).
// Options may stand before or after the command.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

}  // namespace vaultix
