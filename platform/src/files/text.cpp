// Text-mode streams: a glibc cookie stream over a file descriptor that translates line ends.
//
// The descriptor is written directly (no second stdio buffer below the cookie stream), so an
// fflush or fclose of the returned FILE puts the data in the file at once, and append mode
// keeps O_APPEND semantics for every write.
#include "files/text.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

#include <new>
#include <string>

#include "files/fd.h"

namespace platform {

namespace {

constexpr size_t kReadChunk = 4096;

struct TextFile {
    UniqueFd fd;
    std::string raw;  // bytes read from the file, not yet handed out from pos on
    size_t pos = 0;
    bool at_end = false;  // the last read hit the end of the file

    size_t buffered() const { return raw.size() - pos; }

    // Appends the next chunk of the file to raw; false on a read error.
    bool refill() {
        raw.erase(0, pos);
        pos = 0;
        char chunk[kReadChunk];
        for (;;) {
            ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            at_end = (n == 0);
            raw.append(chunk, static_cast<size_t>(n));
            return true;
        }
    }

    // A "\r" as the last buffered byte may start a "\r\n" still in the file.
    bool cr_needs_lookahead() const { return buffered() == 1 && raw[pos] == '\r' && !at_end; }
};

ssize_t text_read(void* cookie, char* buf, size_t size) {
    auto* f = static_cast<TextFile*>(cookie);
    size_t out = 0;
    while (out < size) {
        if (f->buffered() == 0 || f->cr_needs_lookahead()) {
            if (out > 0 && f->buffered() == 0) break;  // hand out what is there first
            if (!f->refill()) return out > 0 ? static_cast<ssize_t>(out) : -1;
            if (f->buffered() == 0) break;  // end of file
            continue;
        }
        char c = f->raw[f->pos];
        if (c == '\r' && f->buffered() >= 2 && f->raw[f->pos + 1] == '\n') {
            buf[out++] = '\n';
            f->pos += 2;
        } else {
            buf[out++] = c;
            f->pos += 1;
        }
    }
    return static_cast<ssize_t>(out);
}

// cookie write functions report errors as 0 bytes taken.
ssize_t text_write(void* cookie, const char* buf, size_t size) {
    auto* f = static_cast<TextFile*>(cookie);
    std::string disk;
    disk.reserve(size + size / 8 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') disk.push_back('\r');
        disk.push_back(buf[i]);
    }
    if (!write_all(f->fd.get(), disk.data(), disk.size())) return 0;
    return static_cast<ssize_t>(size);
}

int text_seek(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<TextFile*>(cookie);
    off64_t target = *offset;
    if (whence == SEEK_CUR) {
        // The descriptor is ahead of the reader by what is still buffered.
        target -= static_cast<off64_t>(f->buffered());
    }
    off64_t result = ::lseek64(f->fd.get(), target, whence);
    if (result < 0) return -1;
    f->raw.clear();
    f->pos = 0;
    f->at_end = false;
    *offset = result;
    return 0;
}

int text_close(void* cookie) {
    auto* f = static_cast<TextFile*>(cookie);
    int fd = f->fd.release();
    delete f;
    return ::close(fd) == 0 ? 0 : EOF;
}

// open(2) flags for a stdio mode; false for a mode stdio does not know.
bool open_flags(const char* mode, int& flags) {
    switch (mode[0]) {
        case 'r':
            flags = O_RDONLY;
            break;
        case 'w':
            flags = O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case 'a':
            flags = O_WRONLY | O_CREAT | O_APPEND;
            break;
        default:
            return false;
    }
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+') flags = (flags & ~(O_RDONLY | O_WRONLY)) | O_RDWR;
        if (*p == 'x') flags |= O_EXCL;
    }
    flags |= O_CLOEXEC;
    return true;
}

}  // namespace

FILE* open_text_stream(const char* posix_path, const char* fopen_mode) {
    int flags = 0;
    if (!open_flags(fopen_mode, flags)) {
        errno = EINVAL;
        return nullptr;
    }
    UniqueFd fd(::open(posix_path, flags, 0666));
    if (!fd.valid()) return nullptr;
    auto* f = new (std::nothrow) TextFile;
    if (f == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    f->fd = std::move(fd);
    cookie_io_functions_t io = {text_read, text_write, text_seek, text_close};
    FILE* stream = fopencookie(f, fopen_mode, io);
    if (stream == nullptr) delete f;  // closes the descriptor
    return stream;
}

}  // namespace platform
