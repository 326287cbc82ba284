// Replacing a file's content so that a reader sees the old file or the new one, never a part.
#pragma once

#include <cstddef>
#include <filesystem>

namespace cardtool {

// Writes the bytes into a new file beside the target, flushed to the disk, and renames it over
// the target only when complete. On any failure only that new file is removed and the target
// is as it was. The target must be a regular file or not exist.
bool replaceFileContent(const std::filesystem::path& target, const unsigned char* data,
                        size_t length);

}  // namespace cardtool
