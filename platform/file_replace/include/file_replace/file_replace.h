// Replacing a file's content so that a reader (or a crash) sees the old file or the new one,
// never a part: the card tool's saved certificates and the virtual card's image.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace file_replace {

// Who may read a new file on POSIX systems (Windows gives it the folder's inherited rights).
enum class Access {
    kShared,   // as the umask allows (0666 before it)
    kPrivate,  // the owner only (0600): files that hold secrets
};

// Writes the bytes into a new file beside the target, flushed to the disk, and renames it over
// the target only when complete; on POSIX the folder is then flushed too, so the rename lasts.
// On any failure only that new file is removed and the target is as it was. The target must
// be a regular file or not exist.
bool replaceFileContent(const std::filesystem::path& target, const unsigned char* data,
                        size_t length, Access access = Access::kShared);

// Why the last replaceFileContent of this thread failed, in words (the system's error).
std::string lastFailure();

// Lets a write past the process's file size limit (ulimit -f) fail with an error instead of
// ending the process, so that the save is reported and its new file removed. Programs that
// save files call it at the start of main (on POSIX systems SIGXFSZ is ignored).
void failWritesPastSizeLimit();

}  // namespace file_replace
