// Owning wrapper for a POSIX file descriptor, and whole-buffer I/O on it.
#pragma once

#include <stddef.h>
#include <unistd.h>

#include <string>

namespace platform {

// Closes its descriptor when destroyed; moves, never copies.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Writes all of data, retrying short writes and EINTR; false with errno set on failure.
bool write_all(int fd, const void* data, size_t size);

// Reads the whole rest of fd into out, refusing more than max_size bytes (errno EFBIG);
// false with errno set on failure.
bool read_all(int fd, std::string& out, size_t max_size);

}  // namespace platform
