/*
 * Reads a secret byte by byte into the caller's buffer, with the prompt on stderr so that standard
 * output carries only the program's own results.
 */
#include "console/secret_line.h"

#include <cstdio>

#include "standard_input.h"

namespace console {
namespace {

size_t readLine(char* buffer, size_t size) {
    size_t kept = 0;
    char c = 0;
    while (readInputByte(&c) && c != '\n') {
        if (kept < size) buffer[kept++] = c;
    }
    c = 0;
    if (kept > 0 && buffer[kept - 1] == '\r') --kept;
    return kept;
}

}  // namespace

size_t readSecretLine(const char* prompt, bool fromStdin, char* buffer, size_t size) {
    if (fromStdin) return readLine(buffer, size);
    std::fprintf(stderr, "%s", prompt);
    std::fflush(stderr);
    size_t kept = 0;
    {
        // The block limits echo-off to the reading itself; echo is back before the line end is
        // written.
        EchoOff quiet;
        kept = readLine(buffer, size);
    }
    std::fprintf(stderr, "\n");
    return kept;
}

}  // namespace console
