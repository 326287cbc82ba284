#include "cardtool/secret.h"

namespace cardtool {

void wipeMemory(void* data, size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

void Secret::assign(const char* data, size_t size) {
    clear();
    value_.assign(data, size);
}

void Secret::clear() {
    // Wipe the whole capacity: an earlier, longer value may still sit behind the end.
    value_.resize(value_.capacity());
    wipeMemory(value_.data(), value_.size());
    value_.clear();
}

}  // namespace cardtool
