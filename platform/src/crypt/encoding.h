// Encoding types: a certificate encoding in the low word, a message encoding in the high word.
#pragma once

#include "platform/win32_crypt.h"

namespace vaultix::crypt {

// Certificates and their parts are X.509 ASN.1 only; the message encoding part does not count.
inline bool isX509Encoding(DWORD encodingType) {
    return (encodingType & 0xFFFF) == X509_ASN_ENCODING;
}

}  // namespace vaultix::crypt
