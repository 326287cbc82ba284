/*
 * Stores the needed size before any outcome but a null `size`, so a caller can retry.
 */
#include "crypt/output.h"

#include <cstring>

#include "crypt/error.h"

namespace vaultix::crypt {

BOOL copyOut(const std::vector<BYTE>& bytes, void* out, DWORD* size) {
    if (size == nullptr) return failWith(E_INVALIDARG);
    // Read now, because the next statement overwrites it.
    const DWORD capacity = *size;
    *size = static_cast<DWORD>(bytes.size());
    if (out == nullptr) return TRUE;
    if (capacity < bytes.size()) return failWith(ERROR_MORE_DATA);
    // An empty vector may have a null data(), which memcpy must not get.
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return TRUE;
}

}  // namespace vaultix::crypt
