// The CryptoAPI output convention shared by every call that hands back a variable-size result.
#pragma once

#include <vector>

#include "platform/win32_types.h"

namespace vaultix::crypt {

// Copies `bytes` to `out` whose capacity is *size. A null `out` only asks for the size (TRUE);
// a short buffer gives FALSE with ERROR_MORE_DATA. *size always ends up holding the size needed.
// A null `size` gives FALSE with E_INVALIDARG.
BOOL copyOut(const std::vector<BYTE>& bytes, void* out, DWORD* size);

}  // namespace vaultix::crypt
