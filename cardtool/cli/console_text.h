// Texts on the console: the system's messages without their trailing line end, card texts
// made safe for a terminal, and JSON strings.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "cardtool/output.h"

namespace vaultix {

// Prints the text and one line end (a text ending in line ends keeps none of them; a text
// starting with one, like "\nCertificate saved", loses it).
void printLine(std::FILE* to, std::string_view text);
// An operation's output: each paragraph by printLine.
void printOutput(std::FILE* to, const cardtool::Output& output);
// A label or name from the card or a certificate: control characters become '?', so the
// card cannot drive the terminal.
std::string terminalSafe(std::string_view text);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace vaultix
