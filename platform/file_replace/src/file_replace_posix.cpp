/*
 * Saves a file by writing a temporary one in the same folder, flushing and closing it, and
 * renaming it over the target. Staying in one folder keeps the rename within one file system,
 * where it is atomic. Failures are reported through errno, which lastFailure() turns into words.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_replace/file_replace.h"

namespace file_replace {
namespace {

// A new file beside the target, created exclusively; -1 when none can be made.
int createBeside(const std::filesystem::path& target, mode_t mode, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (target.parent_path() /
                ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                 std::to_string(counter++) + ".tmp"))
                   .string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Only a name already taken is worth another try, with the next counter value; other
        // errors would just repeat.
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        // A signal may interrupt the call before anything is written, and write may also take only
        // part of the data, so the loop goes on from where it stopped.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The rename lives in the folder: flushed so that it outlasts a crash. Best effort, as some
// file systems refuse to flush a folder.
void syncFolder(const std::filesystem::path& target) {
    // A bare file name has an empty parent path, which can't be opened, so the current folder is
    // used.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool replaceFileContent(const std::filesystem::path& target, const unsigned char* data,
                        size_t length, Access access) {
    std::string temporary;
    const int fd = createBeside(target, access == Access::kPrivate ? 0600 : 0666, temporary);
    if (fd < 0) return false;
    bool ok = length == 0 || (data && writeAll(fd, data, length));
    // The call stands before "&& ok" so that flush and close run even after a failed write, and
    // the descriptor is not leaked.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        // unlink may change errno, which has to survive for lastFailure().
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    syncFolder(target);
    return true;
}

std::string lastFailure() {
    return std::strerror(errno);
}

}  // namespace file_replace
