// Bytes of a file or of a text in memory, one at a time, read in large blocks.
#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

namespace scconf::detail {

class ByteSource {
  public:
    static constexpr int kEnd = -1;

    explicit ByteSource(std::FILE* file) : file_(file) {}
    explicit ByteSource(std::string_view text)
        : next_(text.data()), end_(text.data() + text.size()) {}
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    int get() {
        if (next_ == end_ && !refill()) return kEnd;
        return static_cast<unsigned char>(*next_++);
    }
    // The bytes read ahead and not yet taken (reading more when none are); empty at the end.
    std::string_view ahead() {
        if (next_ == end_ && !refill()) return {};
        return std::string_view(next_, static_cast<size_t>(end_ - next_));
    }
    // Takes `count` bytes of ahead().
    void skip(size_t count) { next_ += count; }
    // The errno of a failed read, 0 when the input ended normally.
    int read_error() const { return read_error_; }

  private:
    bool refill();

    std::FILE* file_ = nullptr;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
    int read_error_ = 0;
    std::unique_ptr<char[]> block_;  // made on the first read of a file
};

}  // namespace scconf::detail
