/*
 * Makes processes take turns on a card image through flock on a side file, and stamps the image
 * from stat. The lock file is opened at the first acquire and stays open across release, so later
 * calls reuse the descriptor until the destructor closes it.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "image_lock.h"

namespace simcard {

ImageLock::ImageLock(std::filesystem::path image) : file_(image.string() + ".lock"), handle_(-1) {}

ImageLock::~ImageLock() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));  // releases the lock too
}

bool ImageLock::acquire() {
    if (handle_ < 0) handle_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (handle_ < 0) return false;
    int rc;
    // A signal can interrupt the wait; that is no failure, so the wait starts again.
    do {
        rc = ::flock(static_cast<int>(handle_), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
    return held_;
}

void ImageLock::release() {
    if (held_) ::flock(static_cast<int>(handle_), LOCK_UN);
    held_ = false;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    FileStamp stamp;
    // The device number is mixed in because inode numbers are unique only within one file system.
    stamp.identity =
        static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 40);
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    // Nanoseconds since the epoch: 2 s and 5 ns give 2000000005.
    stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

}  // namespace simcard
