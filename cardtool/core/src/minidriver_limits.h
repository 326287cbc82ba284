// What the minidriver serves of a card at most; past these Windows does not see an object,
// while other applications may.
#pragma once

#include <string>
#include <vector>

#include "cardlib/pkcs15.h"

namespace cardtool {

// User certificates (one per container) and CA certificates (the root store).
inline constexpr int kMaxUserCertificates = 32;
inline constexpr int kMaxCaCertificates = 8;

// One limit and the card's count against it, with the words the texts name it by.
struct CertificateLimit {
    const char* what;  // "user certificates"
    int limit;
    const char* serves;  // how Windows takes the first ones: "serves", "uses"
    const char* as;      // what it takes them as ("" when nothing is said)
    const char* unseen;  // what Windows does not see past the limit
    int count = 0;
};

// The certificates counted against the limits: user certificates, then CA certificates.
std::vector<CertificateLimit> certificateLimits(const std::vector<sc_pkcs15_object_t*>& certs);

// The card's certificates counted against the limits: one warning line per limit passed
// ("" when none is), naming the limit and what Windows will not see.
std::string minidriverLimitWarning(sc_pkcs15_card_t* p15card);

}  // namespace cardtool
