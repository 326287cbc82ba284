// The CARD_DATA record as the Windows smart card host fills it before CardAcquireContext:
// version, the card's ATR and name, the host's allocator (HostAllocator), the WinSCard handles.
// It owns the ATR and name the record points to, and deletes the card context it acquired.
// CardSession keeps one for the card it connected to; the minidriver's tests keep one for the
// card in their reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cardmod.h"

namespace mdhost {

class HostCardData {
  public:
    using Bytes = std::vector<uint8_t>;

    HostCardData(SCARDCONTEXT context, SCARDHANDLE card, Bytes atr, DWORD version = 7);
    // Delete(): a card context still held is released.
    ~HostCardData();
    HostCardData(const HostCardData&) = delete;
    HostCardData& operator=(const HostCardData&) = delete;

    CARD_DATA& Data() { return m_data; }
    PCARD_DATA operator->() { return &m_data; }
    const Bytes& Atr() const { return m_atr; }

    // CardAcquireContext through the function given: the library's export, or the function
    // itself where the minidriver is linked in. Its status.
    DWORD Acquire(PFN_CARD_ACQUIRE_CONTEXT acquire, DWORD flags = 0);
    // CardDeleteContext through the record's function table, once after a successful Acquire;
    // its status (0 when there is no context to delete).
    DWORD Delete();

  private:
    Bytes m_atr;
    std::u16string m_name;
    CARD_DATA m_data{};
    bool m_acquired = false;
};

}  // namespace mdhost
