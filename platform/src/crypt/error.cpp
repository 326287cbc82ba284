/*
 * Clears the OpenSSL queue before SetLastError, so clearing cannot disturb the code.
 */
#include "crypt/error.h"

#include <openssl/err.h>

namespace vaultix::crypt {

void setCryptError(LONG code) {
    ERR_clear_error();
    SetLastError(static_cast<DWORD>(code));
}

}  // namespace vaultix::crypt
