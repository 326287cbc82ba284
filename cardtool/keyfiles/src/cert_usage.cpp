// The key-usage bits of a certificate as OpenSSL caches them.
#include "cert_usage.h"

#include <openssl/x509v3.h>

namespace keyfiles {

unsigned long keyUsageBits(X509* cert) {
    // X509_get_extension_flags fills the cache (as X509_check_purpose(cert, -1, -1) does);
    // X509_get_key_usage reports "all bits" when there is no extension, which here means none.
    if (!(X509_get_extension_flags(cert) & EXFLAG_KUSAGE)) return 0;
    return X509_get_key_usage(cert);
}

}  // namespace keyfiles
