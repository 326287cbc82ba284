// The host the tests drive the minidriver with: mdhost's CARD_DATA record and its counting
// allocator, whose blocks the tests account for (every block the minidriver keeps must be back
// when the context is deleted). The minidriver is linked into the test program, so the record
// acquires through CardAcquireContext itself.
#pragma once

#include <cstdint>
#include <vector>

#include "cardmod.h"
#include "mdhost/host_allocator.h"
#include "mdhost/host_card_data.h"

namespace romini_test {

using Bytes = std::vector<uint8_t>;
using mdhost::HostAllocator;

// The two accepted ATRs.
inline const Bytes kAtr13 = {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC1, 0x0A,
                             0x31, 0xFE, 0x58, 0xC8, 0x08, 0x74};
inline const Bytes kAtr12 = {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A,
                             0x31, 0xFE, 0x58, 0xC8, 0x0D, 0x51};

class Host : public mdhost::HostCardData {
  public:
    Host(SCARDCONTEXT hContext, SCARDHANDLE hCard, const Bytes& atr = kAtr12, DWORD dwVersion = 7)
        : HostCardData(hContext, hCard, atr, dwVersion) {}
    DWORD Acquire(DWORD dwFlags = 0) { return HostCardData::Acquire(CardAcquireContext, dwFlags); }
};

}  // namespace romini_test
