// Failure reporting of the CryptoAPI stand-in: the Windows way, a FALSE or null result with the
// reason in the thread's last error.
#pragma once

#include "platform/win32_crypt.h"
#include "platform/win32_kernel.h"

namespace vaultix::crypt {

// Sets the last error to a CryptoAPI or Win32 code and drops whatever OpenSSL queued on the way,
// so that no stale OpenSSL error surfaces in an unrelated later call.
void setCryptError(LONG code);

inline BOOL failWith(LONG code) {
    setCryptError(code);
    return FALSE;
}

// Runs the body of an exported call; no exception may reach a C caller. The only exceptions the
// bodies can raise are allocation failures, reported as Windows reports them.
template <typename Result, typename Body>
Result guarded(Result onFailure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        setCryptError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return onFailure;
}

}  // namespace vaultix::crypt
