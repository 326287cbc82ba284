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
    bool passwordStdin = false;  // import: the PKCS#12 password from standard input
    std::string label;           // import: the name for the key and certificate
    bool json = false;
    bool help = false;
    bool fix = false;         // check: remove problems (asks the PIN)
    bool yes = false;         // check --fix: remove each unused file without asking
    bool deleteKeys = false;  // check --fix: remove each key without a certificate unasked
    std::string report;       // check: the report file
    std::string command;      // empty with help: the global help
    std::vector<std::string> args;
};

// Parses argv. False with *error set for a usage error (unknown option, missing value).
// Options may stand before or after the command.
bool parseOptions(int argc, char** argv, Options* options, std::string* error);

}  // namespace vaultix
