// A regular file opened for reading, closed when released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyfiles {

class RegularFile {
  public:
    // Opens without waiting: a FIFO, a device or a folder is refused at once (never opened for
    // reading, never waited on); only a regular file is open afterwards.
    explicit RegularFile(const char* path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const;
    // The number of bytes read into buffer, 0 at the end of the file, -1 on a read error.
    long read(uint8_t* buffer, size_t size);

  private:
    intptr_t handle_;
};

}  // namespace keyfiles
