/*
 * Wraps the C heap with one process-wide ledger of live addresses, guarded by a mutex. An address
 * enters the set when a block is handed out and leaves it when the block is freed or reallocated.
 * What remains is therefore unreleased, and an address not in the set is counted as a bad free
 * instead of reaching the C library.
 */
#include "mdhost/host_allocator.h"

#include <cstdlib>
#include <mutex>
#include <set>

namespace mdhost {
namespace {

struct Ledger {
    std::mutex lock;
    std::set<void*> live;
    size_t badFrees = 0;
    int failIn = -1;  // calls of Alloc before the one that fails; -1: none fails
};

Ledger& ledger() {
    static Ledger l;
    return l;
}

}  // namespace

LPVOID WINAPI HostAllocator::Alloc(SIZE_T size) {
    std::lock_guard<std::mutex> g(ledger().lock);
    // With failIn at 2, two calls succeed and the third fails, leaving -1, which disarms the hook.
    // ReAlloc does not count.
    if (ledger().failIn >= 0 && ledger().failIn-- == 0) return nullptr;
    // A request for 0 bytes gets 1, so null can only mean failure.
    void* p = std::calloc(1, size == 0 ? 1 : size);
    if (p == nullptr) return nullptr;
    ledger().live.insert(p);
    return p;
}

LPVOID WINAPI HostAllocator::ReAlloc(LPVOID address, SIZE_T size) {
    std::lock_guard<std::mutex> g(ledger().lock);
    if (address != nullptr && ledger().live.erase(address) == 0) {
        ++ledger().badFrees;
        return nullptr;
    }
    void* p = std::realloc(address, size == 0 ? 1 : size);
    if (p == nullptr) {
        // A failed realloc leaves the old block valid and still owned by the caller, so it is
        // listed again.
        if (address != nullptr) ledger().live.insert(address);
        return nullptr;
    }
    ledger().live.insert(p);
    return p;
}

void WINAPI HostAllocator::Free(LPVOID address) {
    if (address == nullptr) return;
    std::lock_guard<std::mutex> g(ledger().lock);
    if (ledger().live.erase(address) == 0) {
        ++ledger().badFrees;
        return;
    }
    std::free(address);
}

size_t HostAllocator::LiveBlocks() {
    std::lock_guard<std::mutex> g(ledger().lock);
    return ledger().live.size();
}

size_t HostAllocator::BadFrees() {
    std::lock_guard<std::mutex> g(ledger().lock);
    return ledger().badFrees;
}

void HostAllocator::FailAllocationForTest(int n) {
    std::lock_guard<std::mutex> g(ledger().lock);
    ledger().failIn = n;
}

void HostAllocator::ResetForTest() {
    std::lock_guard<std::mutex> g(ledger().lock);
    for (void* p : ledger().live)
        std::free(p);
    ledger().live.clear();
    ledger().badFrees = 0;
    ledger().failIn = -1;
}

}  // namespace mdhost
