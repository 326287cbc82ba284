/*
 * Reads the next block of a file; a source made from text has no file, so it ends after its own
 * bytes.
 */
#include "byte_source.h"

#include <cerrno>

namespace scconf::detail {

namespace {
constexpr size_t kBlockSize = 64 * 1024;
}

bool ByteSource::refill() {
    if (file_ == nullptr || read_error_ != 0) return false;
    if (!block_) block_ = std::make_unique<char[]>(kBlockSize);
    errno = 0;
    size_t got = std::fread(block_.get(), 1, kBlockSize, file_);
    if (got == 0) {
        // errno was cleared above, so EIO stands in when the failed read sets none.
        if (std::ferror(file_)) read_error_ = errno != 0 ? errno : EIO;
        return false;
    }
    next_ = block_.get();
    end_ = block_.get() + got;
    return true;
}

}  // namespace scconf::detail
