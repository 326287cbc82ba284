#include "cardtool/secret.h"

#include "platform/win32.h"

namespace cardtool {

void Secret::assign(const char* data, size_t size) {
    clear();
    value_.assign(data, size);
}

void Secret::clear() {
    // Wipe the whole capacity: an earlier, longer value may still sit behind the end.
    value_.resize(value_.capacity());
    SecureZeroMemory(value_.data(), value_.size());
    value_.clear();
}

}  // namespace cardtool
