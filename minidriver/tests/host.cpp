/*
 * Plays the smart card host towards the minidriver: an allocator that records the blocks it hands
 * out, and a card data record whose alloc, realloc and free callbacks point at it. The bookkeeping
 * is one process-wide state behind a mutex, so counts carry over from test to test until Reset.
 * After Delete, LiveBlocks shows what was leaked and BadFrees how often an unknown pointer came
 * back.
 */
#include "host.h"

#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <set>

namespace romini_test {

const Bytes kAtr13 = {0x3B, 0xF2, 0x18, 0x00, 0x02, 0xC1, 0x0A, 0x31, 0xFE, 0x58, 0xC8, 0x08, 0x74};
const Bytes kAtr12 = {0x3B, 0xD2, 0x18, 0x02, 0xC1, 0x0A, 0x31, 0xFE, 0x58, 0xC8, 0x0D, 0x51};

namespace {

struct AllocatorState {
    std::mutex mutex;
    std::set<void*> live;
    size_t badFrees = 0;
    // Countdown to a forced failure, -1 when off. With 2, two Alloc calls succeed, the third
    // returns null and the countdown switches itself off.
    int failIn = -1;
};

AllocatorState& State() {
    static AllocatorState state;
    return state;
}

}  // namespace

LPVOID WINAPI HostAllocator::Alloc(SIZE_T size) {
    AllocatorState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.failIn == 0) {
        s.failIn = -1;
        return nullptr;
    }
    if (s.failIn > 0) --s.failIn;
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    void* p = malloc(size == 0 ? 1 : size);
    if (p != nullptr) s.live.insert(p);
    return p;
}

LPVOID WINAPI HostAllocator::ReAlloc(LPVOID address, SIZE_T size) {
    AllocatorState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The old address leaves the set first because realloc may move the block. A null address is a
    // plain allocation and does not count as bad, and failIn plays no part here.
    if (address != nullptr && s.live.erase(address) == 0) ++s.badFrees;
    void* p = realloc(address, size == 0 ? 1 : size);
    if (p != nullptr) s.live.insert(p);
    return p;
}

void WINAPI HostAllocator::Free(LPVOID address) {
    AllocatorState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (address == nullptr) return;
    // An unknown or already freed pointer is counted and not passed to free, so a double free
    // becomes a number a test can check instead of heap damage.
    if (s.live.erase(address) == 0) {
        ++s.badFrees;
        return;
    }
    free(address);
}

size_t HostAllocator::LiveBlocks() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().live.size();
}

size_t HostAllocator::BadFrees() {
    std::lock_guard<std::mutex> lock(State().mutex);
    return State().badFrees;
}

void HostAllocator::FailAllocation(int n) {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().failIn = n;
}

void HostAllocator::Reset() {
    AllocatorState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Pointers still held by a context dangle after this, so contexts have to be deleted before
    // Reset.
    for (void* p : s.live)
        free(p);
    s.live.clear();
    s.badFrees = 0;
    s.failIn = -1;
}

Host::Host(SCARDCONTEXT hContext, SCARDHANDLE hCard, const Bytes& atr, DWORD dwVersion)
    : m_atr(atr) {
    const char16_t* name = u"CardOS M4.01";
    for (const char16_t* p = name; *p != 0; ++p)
        m_name.push_back((WCHAR)*p);
    m_name.push_back(0);
    memset(&m_data, 0, sizeof m_data);
    m_data.dwVersion = dwVersion;
    // The record borrows the buffers of m_atr and m_name, so neither may be changed while it is in
    // use.
    m_data.pbAtr = m_atr.data();
    m_data.cbAtr = (DWORD)m_atr.size();
    m_data.pwszCardName = m_name.data();
    m_data.pfnCspAlloc = HostAllocator::Alloc;
    m_data.pfnCspReAlloc = HostAllocator::ReAlloc;
    m_data.pfnCspFree = HostAllocator::Free;
    m_data.hSCardCtx = hContext;
    m_data.hScard = hCard;
}

Host::~Host() {
    Delete();
}

DWORD Host::Delete() {
    // A null pvVendorSpecific means no context is attached, so the destructor can call this for a
    // host that never acquired.
    if (m_data.pvVendorSpecific == nullptr) return 0;
    return CardDeleteContext(&m_data);
}

}  // namespace romini_test
