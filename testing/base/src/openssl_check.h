// The makers' one way to report an OpenSSL failure.
#pragma once

#include <stdexcept>
#include <string>

namespace vxtest {

inline void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test maker failed: ") + what);
}

}  // namespace vxtest
