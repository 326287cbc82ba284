// Whole-file reads and atomic replacement of a card image (through file_replace).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace simcard {

// Throws ImageError when the file cannot be read.
std::string read_whole_file(const std::filesystem::path& file);
// Replaces the file so that a reader (or a crash) sees the old or the new content, never a
// mix. Throws ImageError on failure, leaving the old file in place.
void replace_file_atomically(const std::filesystem::path& file, std::string_view content);

}  // namespace simcard
