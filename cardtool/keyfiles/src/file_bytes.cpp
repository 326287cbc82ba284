// Reading a key or certificate file whole, in binary mode, with a size bound.
#include "file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "keyfiles/codes.h"
#include "platform/win32.h"

namespace keyfiles {

FileBytes::~FileBytes() {
    if (!bytes.empty()) SecureZeroMemory(bytes.data(), bytes.size());
}

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens without waiting: a FIFO or a device would otherwise block the open (a FIFO without a
// writer) or the reads for ever. Only a regular file is read.
int openRegularFile(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

int readFileBytes(const char* path, FileBytes& out) {
    if (!path || !*path) return kFileNotOpened;
    const Descriptor file{openRegularFile(path)};
    if (file.fd < 0) return kFileNotOpened;
    // Room for the largest file up front, so that no copy is left behind by a reallocation.
    out.bytes.reserve(kMaxFileSize);
    uint8_t chunk[4096];
    int result = 0;
    for (;;) {
        const ssize_t n = ::read(file.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = kFileNotOpened;  // a read error: a file that cannot be read
            break;
        }
        if (n == 0) break;
        if (out.bytes.size() + static_cast<size_t>(n) > kMaxFileSize) {
            result = kNotDecoded;
            break;
        }
        out.bytes.insert(out.bytes.end(), chunk, chunk + n);
    }
    SecureZeroMemory(chunk, sizeof chunk);
    return result;
}

}  // namespace keyfiles
