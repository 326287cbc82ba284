// PINs for vaultix: typed without echo on a terminal, or one a line from standard input
// (--pin-stdin). Never from the command line, never printed.
#pragma once

#include "secret/secret.h"

namespace vaultix {

// Reads one line into *pin (its line end dropped). With fromStdin the line is read silently;
// otherwise the prompt goes to stderr and echo is off while a terminal is read. A line longer
// than the buffer is kept too long (so the length check refuses it) without ever growing the
// buffer. End of input gives an empty value.
void readPin(const char* prompt, bool fromStdin, platform::Secret* pin);
// The same for a PKCS#12 password, which may be long: up to 1024 bytes are kept.
void readPassword(const char* prompt, bool fromStdin, platform::Secret* password);

}  // namespace vaultix
