// SCardFreeMemory only frees blocks this layer handed out; anything else is refused rather
// than passed to free().
#include "scard/buffers.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "scard/guard.h"

namespace platform::scard {

namespace {

// Copies variable-size results to callers and tracks the blocks allocated for them. deliver asks
// room_for whether the result fits, and for SCARD_AUTOALLOCATE takes a block whose address is
// recorded in one process-wide set. SCardFreeMemory frees an address only after removing it from
// that set, and the mutex guards the set alone, not the blocks' contents.
struct Blocks {
    std::mutex mutex;
    std::unordered_set<const void*> live;
};

Blocks& blocks() {
    static Blocks b;
    return b;
}

void* allocate_block(DWORD size) {
    // malloc(0) may return null, which deliver would report as SCARD_E_NO_MEMORY.
    void* block = malloc(size == 0 ? 1 : size);
    if (block == nullptr) return nullptr;
    Blocks& b = blocks();
    std::lock_guard<std::mutex> lock(b.mutex);
    b.live.insert(block);
    return block;
}

}  // namespace

LONG room_for(DWORD size, const void* dest, const DWORD* length) {
    if (length == nullptr) return SCARD_E_INVALID_PARAMETER;
    if (*length == SCARD_AUTOALLOCATE) {
        return dest == nullptr ? SCARD_E_INVALID_PARAMETER : SCARD_S_SUCCESS;
    }
    if (dest == nullptr || *length >= size) return SCARD_S_SUCCESS;
    return SCARD_E_INSUFFICIENT_BUFFER;
}

LONG deliver(const void* data, DWORD size, void* dest, DWORD* length) {
    const LONG rv = room_for(size, dest, length);
    // A short buffer does not return here: with size 10 and *length 4 nothing is copied, but
    // *length still becomes 10.
    if (rv == SCARD_E_INVALID_PARAMETER) return rv;
    if (rv == SCARD_S_SUCCESS && dest != nullptr) {
        void* target = dest;
        if (*length == SCARD_AUTOALLOCATE) {
            target = allocate_block(size);
            if (target == nullptr) return SCARD_E_NO_MEMORY;
            *static_cast<void**>(dest) = target;
        }
        if (size > 0) memcpy(target, data, size);
    }
    *length = size;
    return rv;
}

std::vector<std::string> multi_string_names(const char* block, size_t length) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos < length && block[pos] != '\0';) {
        const size_t n = strnlen(block + pos, length - pos);
        names.emplace_back(block + pos, n);
        // Skips the name and its NUL: in "A\0BC\0\0" names start at 0 and 2, and the NUL at 5 ends
        // the loop. An unterminated last name is kept, cut at length.
        pos += n + 1;
    }
    return names;
}

}  // namespace platform::scard

// The context does not own the blocks: a block stays valid after its context is released.
extern "C" LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID pvMem) {
    if (pvMem == nullptr) return SCARD_S_SUCCESS;
    return platform::scard::guarded([&]() -> LONG {
        platform::scard::Blocks& b = platform::scard::blocks();
        {
            std::lock_guard<std::mutex> lock(b.mutex);
            // Erasing comes before free: once freed, the address may be handed out again, and a
            // late erase would drop the new block's entry. Of two racing calls, only one finds it.
            if (b.live.erase(pvMem) == 0) return SCARD_E_INVALID_PARAMETER;
        }
        free(const_cast<void*>(pvMem));
        return SCARD_S_SUCCESS;
    });
}
