// A secret (PIN, password) typed on the console of a command-line program: without echo on a
// terminal, or one a line from standard input. Never from the command line, never printed.
#pragma once

#include <cstddef>

namespace console {

// Reads one line of standard input into buffer and returns how many bytes it kept, without the
// line end (LF, and a CR before it: a line typed on Windows). At most size bytes are kept and
// the rest of a longer line is read and dropped, so a caller that gives one byte more than it
// accepts still sees a line that is too long. The bytes go from the descriptor straight into
// buffer, so no stdio buffer or reallocation keeps a copy. End of input ends the line.
// With fromStdin the line is read silently; otherwise the prompt goes to stderr first, echo is
// off while a terminal (console) is read, and a line end follows on stderr.
size_t readSecretLine(const char* prompt, bool fromStdin, char* buffer, size_t size);

}  // namespace console
