// PINs in memory: wiped when released, never logged.
#pragma once

#include <cstddef>
#include <string>

namespace cardtool {

// A PIN or unblocking code; its bytes are wiped when it is released or assigned again.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string value) : value_(std::move(value)) {}
    ~Secret() { clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    void assign(const char* data, size_t size);
    void clear();
    const std::string& value() const { return value_; }
    std::string& value() { return value_; }

  private:
    std::string value_;
};

}  // namespace cardtool
