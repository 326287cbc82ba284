// Whole-buffer reads and writes that survive short transfers and signals.
#include "files/fd.h"

#include <errno.h>

namespace platform {

bool write_all(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            // Interrupted before anything was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // If 4 of 10 bytes were taken, the next round starts at the fifth and asks for 6.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, std::string& out, size_t max_size) {
    out.clear();
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // Checked before appending, so out never grows past max_size: with a limit of 10 and 8
        // bytes held, a chunk of 4 fails and out keeps the 8.
        if (out.size() + static_cast<size_t>(n) > max_size) {
            errno = EFBIG;
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace platform
