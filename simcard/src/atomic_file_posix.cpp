// The atomic replacement on POSIX: temporary file, fsync, rename, fsync of the folder.
#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "simcard/card_image.h"

namespace simcard {
namespace {

// Closes a POSIX descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    // Two copies would close the same descriptor twice, possibly hitting one reused in between.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { close(); }
    int get() const { return fd_; }
    // Marks the descriptor as closed whatever the result, so the destructor does nothing after an
    // explicit close.
    int close() {
        const int rc = fd_ >= 0 ? ::close(fd_) : 0;
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

[[noreturn]] void fail(const std::filesystem::path& file, const char* what) {
    throw ImageError(file.string() + ": " + what + ": " + std::strerror(errno));
}

// A write may take only part of the content; the loop drops what was taken and goes on. A signal
// before any byte was written (EINTR) is retried.
bool write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

void replace_file_atomically(const std::filesystem::path& file, std::string_view content) {
    // Next to the target, because rename cannot cross file systems; the process id keeps two
    // programs from sharing one temporary file.
    const std::filesystem::path temp =
        file.string() + ".tmp-" + std::to_string(static_cast<long>(::getpid()));
    {
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (fd.get() < 0) fail(file, "cannot create the temporary file");
        // The content must reach the disk before the rename, or a crash could leave the new name
        // on incomplete data. Close is checked too, as it can report a late write error.
        if (!write_all(fd.get(), content) || ::fsync(fd.get()) != 0 || fd.close() != 0) {
            ::unlink(temp.c_str());
            fail(file, "cannot write the temporary file");
        }
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail(file, "cannot replace the image");
    }
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // Makes the rename itself durable. A failure here is not reported: the new content is already
    // in place.
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace simcard
