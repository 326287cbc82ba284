// What the minidriver serves of a card at most; past these Windows does not see an object,
// while other applications may.
#pragma once

#include <string>

#include "cardlib/pkcs15.h"

namespace cardtool {

// User certificates (one per container) and CA certificates (the root store).
inline constexpr int kMaxUserCertificates = 32;
inline constexpr int kMaxCaCertificates = 8;

// The card's certificates counted against the limits: one warning line per limit passed
// ("" when none is), naming the limit and what Windows will not see.
std::string minidriverLimitWarning(sc_pkcs15_card_t* p15card);

}  // namespace cardtool
