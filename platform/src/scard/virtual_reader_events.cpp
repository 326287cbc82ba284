// Reader states of the virtual readers for SCardGetStatusChange, and waiting for them to move.
#include <cstring>

#include "scard/virtual_reader_ops.h"
#include "scard/virtual_reader_state.h"

namespace platform::vreader {

namespace {

// The state bits a caller's dwCurrentState is compared on.
constexpr DWORD kComparedBits = SCARD_STATE_UNKNOWN | SCARD_STATE_UNAVAILABLE | SCARD_STATE_EMPTY |
                                SCARD_STATE_PRESENT | SCARD_STATE_EXCLUSIVE | SCARD_STATE_INUSE |
                                SCARD_STATE_MUTE;

DWORD state_bits(const Reader& r) {
    if (!r.card) return SCARD_STATE_EMPTY;
    DWORD bits = SCARD_STATE_PRESENT;
    if (r.mute()) bits |= SCARD_STATE_MUTE;
    for (const Connection* c : r.connections) {
        if (c->card_generation != r.card_generation) continue;
        bits |= SCARD_STATE_INUSE;
        if (c->share == SCARD_SHARE_EXCLUSIVE) bits |= SCARD_STATE_EXCLUSIVE;
    }
    return bits;
}

// Windows: an unknown reader also reads as CHANGED and IGNORE, unless the caller knew.
bool update_unknown(SCARD_READERSTATEA& e) {
    const bool news = (e.dwCurrentState & SCARD_STATE_UNKNOWN) == 0;
    e.dwEventState = SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE | (news ? SCARD_STATE_CHANGED : 0);
    e.cbAtr = 0;
    return news;
}

// Called with the registry lock held.
bool update_one(const Registry& reg, SCARD_READERSTATEA& e) {
    const std::shared_ptr<Reader> r = reg.find(e.szReader);
    if (!r) return update_unknown(e);
    const DWORD bits = state_bits(*r);
    bool changed = ((e.dwCurrentState ^ bits) & kComparedBits) != 0;
    // Like pcsclite: a caller that passes back an event count learns of a swap it missed, even
    // when the reader looks the same.
    const DWORD known_count = e.dwCurrentState >> 16;
    if (known_count != 0 && known_count != r->event_counter) changed = true;
    e.dwEventState = bits | (changed ? SCARD_STATE_CHANGED : 0) | (DWORD(r->event_counter) << 16);
    e.cbAtr = 0;
    if (r->card && !r->mute()) {
        memcpy(e.rgbAtr, r->atr.data(), r->atr.size());
        e.cbAtr = static_cast<DWORD>(r->atr.size());
    }
    return changed;
}

bool update_all(const Registry& reg, const std::vector<SCARD_READERSTATEA*>& entries) {
    bool changed = false;
    for (SCARD_READERSTATEA* e : entries)
        changed = update_one(reg, *e) || changed;
    return changed;
}

}  // namespace

bool update_states(const std::vector<SCARD_READERSTATEA*>& entries) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    return update_all(reg, entries);
}

WaitResult wait_for_change(const std::vector<SCARD_READERSTATEA*>& entries,
                           std::optional<std::chrono::steady_clock::time_point> deadline,
                           const std::function<bool()>& cancelled) {
    Registry& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    for (;;) {
        if (update_all(reg, entries)) return WaitResult::changed;
        if (cancelled()) return WaitResult::cancelled;
        if (!deadline) {
            reg.changed.wait(lock);
        } else if (reg.changed.wait_until(lock, *deadline) == std::cv_status::timeout) {
            return update_all(reg, entries) ? WaitResult::changed : WaitResult::timed_out;
        }
    }
}

void wake_waiters() {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.changed.notify_all();
}

}  // namespace platform::vreader
