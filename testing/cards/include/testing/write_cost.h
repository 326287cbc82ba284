// What a write cost on the card (commands by instruction, bytes each way), and the fewest the
// card allows for the same change of its files: the write benches print both, the write tests
// hold the writes to their counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "simcard/card_model.h"
#include "testing/counting_card.h"

namespace vxtest {

struct Cost {
    std::map<uint8_t, size_t> commands;  // by instruction byte
    size_t bytesOut = 0;                 // command bytes
    size_t bytesIn = 0;                  // response bytes, status words included

    size_t total() const;
    size_t of(uint8_t ins) const;
};

// The commands a counting card saw, with its byte counts.
Cost sentCost(const std::vector<Bytes>& sent, const ApduCounts& counts);

// The fewest commands and bytes that take the card from `before` to `after` (kMinimumRule),
// with a user PIN of pinBytes.
Cost minimumCost(const simcard::CardModel& before, const simcard::CardModel& after,
                 size_t pinBytes);

// How minimumCost counts, one line each.
extern const char* const kMinimumRule[];

}  // namespace vxtest
