/*
 * Opens a path without blocking and keeps the descriptor only if it is a regular file; otherwise
 * handle_ stays -1, which isOpen and the destructor rely on.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "regular_file.h"

namespace keyfiles {

RegularFile::RegularFile(const char* path) : handle_(-1) {
    // O_NONBLOCK: a FIFO without a writer would otherwise block the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // Tests the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

RegularFile::~RegularFile() {
    if (isOpen()) ::close(static_cast<int>(handle_));
}

bool RegularFile::isOpen() const {
    return handle_ >= 0;
}

long RegularFile::read(uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n < 0 ? -1 : static_cast<long>(n);
    }
}

}  // namespace keyfiles
