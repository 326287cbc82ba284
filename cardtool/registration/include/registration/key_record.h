// What the provider's registry area holds for one key, and the containers grouping them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "registration/card_facts.h"

namespace vaultix::registration {

constexpr uint32_t kKeyFlags = 3;
constexpr size_t kKeyIdMax = 64;
constexpr size_t kTokenTextMax = 63;

enum KeySpec : uint32_t { kExchangeKey = 1, kSignatureKey = 2 };

// One key: the seven values of its registry key.
struct KeyRecord {
    uint32_t keyLength = 0;
    uint32_t keySpec = kExchangeKey;
    uint32_t flags = kKeyFlags;
    Bytes keyId;            // at most 64 bytes
    Bytes keyHint;          // at most 64 bytes
    std::string tokenId;    // at most 63 characters
    std::string tokenName;  // at most 63 characters
};

// At most two keys: one exchange key and one signature key.
struct Container {
    std::string name;
    std::vector<KeyRecord> keys;
};

// The subkey name of a key type (AT_KEYEXCHANGE or AT_SIGNATURE): "KEYEX" or "SIG".
const char* keySubkeyName(uint32_t keySpec);

}  // namespace vaultix::registration
