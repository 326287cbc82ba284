// Whole files read into memory, wiped when released (a PKCS#12 file holds a private key).
#pragma once

#include "secret/secret.h"

namespace keyfiles {

using FileBytes = platform::Secret;

// Reads the file in binary mode. 0, or -19001 when it cannot be opened or read or is not a
// regular file (a FIFO, a device, a folder: refused at once, never waited on), -19002 when it
// is larger than kMaxFileSize.
int readFileBytes(const char* path, FileBytes& out);

}  // namespace keyfiles
