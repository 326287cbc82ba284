// Exclusive use of a card image between processes, and what tells a changed image without
// reading it. Two programs that write one image take turns as they would on a card behind
// pcscd, where the card transaction serialises them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace simcard {

// A lock on "<image>.lock" beside the image (the image itself is replaced by rename at every
// save, so a lock on it would not outlive the next save). Released when destroyed.
class ImageLock {
  public:
    explicit ImageLock(std::filesystem::path image);
    ~ImageLock();
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

    // Waits until no other process holds the lock. False when the lock file cannot be opened
    // (a folder the process may not write to, where it cannot save the image either).
    bool acquire();
    void release();

  private:
    std::filesystem::path file_;
    std::intptr_t handle_;  // the open lock file, or -1
    bool held_ = false;
};

// The file's identity, size and modification time: a save renames a new file over the image,
// so another identity means another save even within the clock's resolution.
struct FileStamp {
    std::uint64_t identity = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool operator==(const FileStamp&) const = default;
};
// Nothing when the file cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path& file);

}  // namespace simcard
