/*
 * Makes processes take turns on a card image by locking one byte of a side file, and stamps the
 * image from its handle information. The handle is opened at the first acquire and kept across
 * release, so acquire and release can alternate until the destructor closes it.
 */
#include <windows.h>

#include "image_lock.h"

namespace simcard {
namespace {

HANDLE handle_of(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

}  // namespace

ImageLock::ImageLock(std::filesystem::path image)
    : file_(image.wstring() + L".lock"),
      handle_(reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) {}

ImageLock::~ImageLock() {
    if (handle_of(handle_) != INVALID_HANDLE_VALUE) CloseHandle(handle_of(handle_));
}

bool ImageLock::acquire() {
    // Full sharing lets other processes open the file too, so that they wait at the lock instead
    // of failing here. OPEN_ALWAYS creates the file when it is absent.
    if (handle_of(handle_) == INVALID_HANDLE_VALUE)
        handle_ = reinterpret_cast<std::intptr_t>(
            CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle_of(handle_) == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at = {};
    // Locks one byte at offset 0, which works even in an empty file. Without
    // LOCKFILE_FAIL_IMMEDIATELY the call waits for the present holder. release() must name the
    // same range.
    held_ = LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    return held_;
}

void ImageLock::release() {
    OVERLAPPED at = {};
    if (held_) UnlockFileEx(handle_of(handle_), 0, 1, 0, &at);
    held_ = false;
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& file) {
    // Access 0 is enough to query attributes, and the wide sharing keeps this short look from
    // blocking a program that reads or replaces the image.
    HANDLE h = CreateFileW(file.wstring().c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return std::nullopt;
    FileStamp stamp;
    stamp.identity = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // Counts 100 ns ticks, unlike the POSIX stamp, so stamps compare only with others made by this
    // function.
    stamp.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime);
    return stamp;
}

}  // namespace simcard
