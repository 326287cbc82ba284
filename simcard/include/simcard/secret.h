// The card's byte strings, and its secrets (PIN and unblocking values, key PEM text) in the
// kit's one holder of secrets: wiped when released or overwritten, compared in constant time.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "secret/secret.h"

namespace simcard {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

using platform::Secret;
using platform::wipeSecret;

}  // namespace simcard
