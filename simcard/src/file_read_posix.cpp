#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "atomic_file.h"

namespace simcard {
namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

FileRead read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
    using Outcome = FileRead::Outcome;
    // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
    const Descriptor d{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (d.fd < 0) return {Outcome::CannotOpen, {}, errno};
    struct stat st;
    if (::fstat(d.fd, &st) != 0) return {Outcome::CannotRead, {}, errno};
    if (!S_ISREG(st.st_mode)) return {Outcome::NotRegular, {}, 0};
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return {Outcome::TooLarge, {}, 0};
    FileRead read{Outcome::Ok, {}, 0};
    // The file may grow while it is read: never more than the limit and one byte.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(d.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {Outcome::CannotRead, {}, errno};
        if (n == 0) break;
        read.content.append(buffer, static_cast<size_t>(n));
        if (read.content.size() > max_bytes) return {Outcome::TooLarge, {}, 0};
    }
    return read;
}

}  // namespace simcard
