// A certificate's subject, issuer and validity as short texts.
#pragma once

#include <cstddef>

namespace cardtool {

// 460 bytes, zero-filled; each field a zero-terminated text.
struct CertSummary {
    char subject[200];
    char issuer[200];
    char validFrom[30];
    char validUntil[30];
};

// Decodes DER and fills *summary (OpenSSL's one-line names, ASN1_TIME_print times). Returns 0,
// the loaders' codes (keyfiles/codes.h) -19006 when the bytes cannot be wrapped and -19002 when
// they are not a certificate (the record then stays zero-filled).
int certSummary(const unsigned char* der, size_t length, CertSummary* summary);

}  // namespace cardtool
