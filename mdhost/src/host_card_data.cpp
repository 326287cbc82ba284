/*
 * Fills in the host's side of CARD_DATA and pairs a successful acquire with a single delete. The
 * record points into m_atr and m_name, so neither may change while it is in use.
 */
#include "mdhost/host_card_data.h"

#include <utility>

#include "mdhost/host_allocator.h"

namespace mdhost {

HostCardData::HostCardData(SCARDCONTEXT context, SCARDHANDLE card, Bytes atr, DWORD version)
    : m_atr(std::move(atr)), m_name(u"Vaultix CardOS") {
    m_data.dwVersion = version;
    m_data.pbAtr = m_atr.data();
    m_data.cbAtr = (DWORD)m_atr.size();
    m_data.pwszCardName = (LPWSTR)m_name.c_str();
    m_data.pfnCspAlloc = HostAllocator::Alloc;
    m_data.pfnCspReAlloc = HostAllocator::ReAlloc;
    m_data.pfnCspFree = HostAllocator::Free;
    m_data.hSCardCtx = context;
    m_data.hScard = card;
}

HostCardData::~HostCardData() {
    Delete();
}

DWORD HostCardData::Acquire(PFN_CARD_ACQUIRE_CONTEXT acquire, DWORD flags) {
    const DWORD status = acquire(&m_data, flags);
    if (status == 0) m_acquired = true;
    return status;
}

DWORD HostCardData::Delete() {
    if (!m_acquired) return 0;
    // Cleared before the call, so the destructor does not delete again even if this one reports
    // failure.
    m_acquired = false;
    return m_data.pfnCardDeleteContext(&m_data);
}

}  // namespace mdhost
