// Whole files read into memory, wiped when released.
#pragma once

#include <cstdint>
#include <vector>

namespace keyfiles {

struct FileBytes {
    std::vector<uint8_t> bytes;
    FileBytes() = default;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();
};

// Reads the file in binary mode. 0, or -19001 when it cannot be opened or read or is not a
// regular file (a FIFO, a device, a folder: refused at once, never waited on), -19002 when it
// is larger than kMaxFileSize.
int readFileBytes(const char* path, FileBytes& out);

}  // namespace keyfiles
