// Whole-file reads (card images, and the key and certificate files vcard takes) and atomic
// replacement of a card image (through file_replace). The read is chosen by file per system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace simcard {

// Well above the largest card image (512 KiB of card content written as hex, with its keys).
inline constexpr std::uintmax_t kMaxFileBytes = 4 * 1024 * 1024;

// The whole of a regular file of at most kMaxFileBytes. Throws ImageError, naming the file and
// the reason, when it cannot be read, is not a regular file (a FIFO is refused without waiting
// for a writer; a device is never read) or is larger.
std::string read_whole_file(const std::filesystem::path& file);

// The system's part of read_whole_file (file_read_<system>.cpp): what it found, and the
// content when Ok. error is the system's error number of a failed open or read.
struct FileRead {
    enum class Outcome { Ok, CannotOpen, CannotRead, NotRegular, TooLarge } outcome;
    std::string content;
    int error = 0;
};
FileRead read_bounded_file(const std::filesystem::path& file, std::uintmax_t max_bytes);

// Replaces the file so that a reader (or a crash) sees the old or the new content, never a
// mix. Throws ImageError on failure, leaving the old file in place.
void replace_file_atomically(const std::filesystem::path& file, std::string_view content);

}  // namespace simcard
