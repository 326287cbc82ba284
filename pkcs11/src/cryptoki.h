// The PKCS #11 v2.40 declarations the module implements: the general header Debian's
// libp11-kit-dev ships, copied into the build tree by CMake. On Windows it packs every
// structure to 1 byte and marks the entry points dllexport, as Windows clients expect.
#pragma once

#ifdef _WIN32
#define CRYPTOKI_EXPORTS
#endif
#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <vector>

namespace vxp11 {

using Bytes = std::vector<uint8_t>;

}  // namespace vxp11
