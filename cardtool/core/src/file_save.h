// The files the tool saves (a certificate, the check's report): a complete new file renamed
// over the old one, so that a failed save leaves the old file as it was.
#pragma once

#include <cstddef>
#include <string>

namespace cardtool {

// Writes the bytes to path, or to the regular file a link at path names (the link stays).
// Something that exists and is not a regular file (a device, a FIFO, a folder) is refused
// and left alone. On failure the old file is unchanged, no new file is left, and *reason
// says why in words.
bool saveWholeFile(const std::string& path, const unsigned char* data, size_t length,
                   std::string* reason);

}  // namespace cardtool
