// Certificate validity times as Windows keeps them.
#pragma once

#include <optional>

#include <openssl/asn1.h>

#include "platform/win32_types.h"

namespace vaultix::crypt {

// UTCTime or GeneralizedTime to a FILETIME (100 ns ticks since 1601-01-01 UTC); nullopt for a
// malformed time or one before 1601, which a FILETIME cannot hold.
std::optional<FILETIME> fileTimeOf(const ASN1_TIME* time);

// Orders two FILETIMEs: negative, zero or positive like strcmp.
int compareFileTime(const FILETIME& a, const FILETIME& b);

}  // namespace vaultix::crypt
