// Handle values come from one counter and are never reused, so a stale handle cannot reach
// another caller's context or card.
#include "scard/handles.h"

#include <mutex>
#include <unordered_map>

namespace platform::scard {

namespace {

// Maps the handle values given to callers to context and card entries, in one process-wide table
// under one mutex. Each lookup or change takes the lock for itself and hands entries out by value,
// so callers use or close them after the lock is gone. A card can be added only while its context
// is in the table, and removing a context takes its cards out in the same locked step.
struct Table {
    std::mutex mutex;
    ULONG_PTR next = 0x10000;  // far from 0 and from small integers passed by mistake
    std::unordered_map<SCARDCONTEXT, ContextEntry> contexts;
    std::unordered_map<SCARDHANDLE, CardEntry> cards;
};

Table& table() {
    static Table t;
    return t;
}

}  // namespace

SCARDCONTEXT add_context(const ContextEntry& entry) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    const SCARDCONTEXT handle = t.next++;
    t.contexts.emplace(handle, entry);
    return handle;
}

std::optional<ContextEntry> find_context(SCARDCONTEXT context) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.contexts.find(context);
    if (it == t.contexts.end()) return std::nullopt;
    return it->second;
}

std::optional<ContextEntry> remove_context(SCARDCONTEXT context, std::vector<CardEntry>* cards) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.contexts.find(context);
    if (it == t.contexts.end()) return std::nullopt;
    ContextEntry entry = it->second;
    t.contexts.erase(it);
    // erase returns the next element, so the iterator is advanced by hand only when the card
    // stays.
    for (auto card = t.cards.begin(); card != t.cards.end();) {
        if (card->second.context == context) {
            cards->push_back(std::move(card->second));
            card = t.cards.erase(card);
        } else {
            ++card;
        }
    }
    return entry;
}

SCARDHANDLE add_card(const CardEntry& entry) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Checked under the same lock as the insert: a card either is in the table when remove_context
    // sweeps it, or is refused here and the caller still owns the connection.
    if (t.contexts.count(entry.context) == 0) return 0;
    const SCARDHANDLE handle = t.next++;
    t.cards.emplace(handle, entry);
    return handle;
}

std::optional<CardEntry> find_card(SCARDHANDLE card) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.cards.find(card);
    if (it == t.cards.end()) return std::nullopt;
    return it->second;
}

std::optional<CardEntry> remove_card(SCARDHANDLE card) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.cards.find(card);
    if (it == t.cards.end()) return std::nullopt;
    std::optional<CardEntry> entry(std::move(it->second));
    t.cards.erase(it);
    return entry;
}

}  // namespace platform::scard
