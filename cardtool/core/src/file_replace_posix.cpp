/*
 * Writes the new content to a hidden file in the target's own folder and then renames it over the
 * target. createBeside opens that file, writeAll fills it, and fsync, close and rename follow in
 * that order, each able to fail the whole. Being in one folder keeps both names on one file
 * system, which rename needs.
 */
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "file_replace.h"

namespace cardtool {
namespace {

// A new file beside the target, created exclusively; -1 when none can be made.
int createBeside(const std::filesystem::path& target, std::string& name) {
    // The process id separates processes and the counter separates calls within one: a.txt in
    // process 12 gives .a.txt.12.0.tmp, then .a.txt.12.1.tmp.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = (target.parent_path() /
                ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                 std::to_string(counter++) + ".tmp"))
                   .string();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool writeAll(int fd, const unsigned char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        // A signal before any byte was written is no failure.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool replaceFileContent(const std::filesystem::path& target, const unsigned char* data,
                        size_t length) {
    std::string temporary;
    const int fd = createBeside(target, temporary);
    if (fd < 0) return false;
    bool ok = length == 0 || (data && writeAll(fd, data, length));
    // "ok" stands last so that fsync and close run even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

}  // namespace cardtool
