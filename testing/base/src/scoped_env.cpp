/*
 * Sets or unsets one environment variable for the object's lifetime, then restores the earlier
 * value, or unsets the variable if it had none.
 */
#include "testing/scoped_env.h"

#include <stdlib.h>

namespace vxtest {

ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    // Read first, because setenv may invalidate getenv's pointer.
    if (const char* old = getenv(name)) saved_ = old;
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace vxtest
