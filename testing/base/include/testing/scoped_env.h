// An environment variable set (or unset) for a scope.
#pragma once

#include <optional>
#include <string>

namespace vxtest {

// Sets the variable, or unsets it for nullopt; restores the earlier state when destroyed.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace vxtest
