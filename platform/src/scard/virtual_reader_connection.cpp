// Card handles on virtual readers: sharing, power, resets, transactions and APDU exchange.
#include <algorithm>

#include "scard/virtual_reader_ops.h"
#include "scard/virtual_reader_state.h"

namespace platform::vreader {

namespace {

// Extended APDU limit (header, Lc, 64 KiB of data, Le), as pcsclite has it.
constexpr DWORD kMaxApdu = 4 + 3 + 65536 + 3 + 2;

bool valid_share(DWORD share) {
    return share == SCARD_SHARE_EXCLUSIVE || share == SCARD_SHARE_SHARED ||
           share == SCARD_SHARE_DIRECT;
}

bool valid_disposition(DWORD disposition) {
    return disposition <= SCARD_EJECT_CARD;
}

// A virtual reader has nothing to eject, so SCARD_EJECT_CARD leaves the card as it is.
bool resets(DWORD disposition) {
    return disposition == SCARD_RESET_CARD || disposition == SCARD_UNPOWER_CARD;
}

LONG check_protocols(DWORD share, DWORD protocols) {
    if (share == SCARD_SHARE_DIRECT) return SCARD_S_SUCCESS;
    return (protocols & SCARD_PROTOCOL_T1) != 0 ? SCARD_S_SUCCESS : SCARD_E_PROTO_MISMATCH;
}

// Whether the connection may still talk to its card. A reset by another handle is reported
// until the handle reconnects, unless the caller is about to reset the card itself.
LONG check(const Connection& c, bool tolerate_reset = false) {
    if (!c.open) return SCARD_E_INVALID_HANDLE;
    const Reader& r = *c.reader;
    if (!r.attached) return SCARD_E_READER_UNAVAILABLE;
    if (!r.card || r.card_generation != c.card_generation) return SCARD_W_REMOVED_CARD;
    if (!tolerate_reset && r.reset_epoch != c.reset_epoch) return SCARD_W_RESET_CARD;
    return SCARD_S_SUCCESS;
}

bool foreign_transaction(const Reader& r, const Connection& c) {
    return r.transaction_owner != nullptr && r.transaction_owner != &c;
}

// Exclusive use excludes every other connection to the same card.
bool sharing_allows(const Reader& r, DWORD share, const Connection* self) {
    return std::none_of(r.connections.begin(), r.connections.end(), [&](const Connection* c) {
        return c != self && c->card_generation == r.card_generation &&
               (share == SCARD_SHARE_EXCLUSIVE || c->share == SCARD_SHARE_EXCLUSIVE);
    });
}

void drop_connection(Registry& reg, Connection& c) {
    Reader& r = *c.reader;
    c.open = false;
    r.connections.erase(std::remove(r.connections.begin(), r.connections.end(), &c),
                        r.connections.end());
    if (r.transaction_owner == &c) {
        r.transaction_owner = nullptr;
        r.transaction_depth = 0;
        if (r.card && r.card_generation == c.card_generation) r.card->end_transaction();
    }
    reg.changed.notify_all();
}

// Runs fn(card) with the card's I/O lock held, once no other connection holds the
// transaction. A card that throws is a communication failure.
template <typename Fn>
LONG on_card(Connection& c, bool tolerate_reset, Fn fn) {
    Registry& reg = registry();
    Reader& r = *c.reader;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(reg.mutex);
            for (;;) {
                const LONG rv = check(c, tolerate_reset);
                if (rv != SCARD_S_SUCCESS) return rv;
                if (!foreign_transaction(r, c)) break;
                reg.changed.wait(lock);
            }
        }
        std::lock_guard<std::mutex> io(r.io);
        std::shared_ptr<CardEndpoint> card;
        {
            std::lock_guard<std::mutex> lock(reg.mutex);
            const LONG rv = check(c, tolerate_reset);
            if (rv != SCARD_S_SUCCESS) return rv;
            if (foreign_transaction(r, c)) continue;  // taken meanwhile: wait again
            card = r.card;
        }
        try {
            return fn(*card);
        } catch (...) {
            return SCARD_F_COMM_ERROR;
        }
    }
}

// Called with the card's I/O lock held: power-cycles the card and reads its ATR again.
void power_cycle(Registry& reg, Connection& c, CardEndpoint& card, bool warn_others) {
    card.reset();
    std::vector<uint8_t> atr = card.atr();
    std::lock_guard<std::mutex> lock(reg.mutex);
    Reader& r = *c.reader;
    if (r.card_generation != c.card_generation) return;  // swapped meanwhile
    r.atr = std::move(atr);
    r.powered = true;
    if (warn_others) ++r.reset_epoch;
    c.reset_epoch = r.reset_epoch;
    reg.changed.notify_all();
}

LONG reset_card(Connection& c) {
    Registry& reg = registry();
    return on_card(c, true, [&](CardEndpoint& card) {
        power_cycle(reg, c, card, true);
        return SCARD_S_SUCCESS;
    });
}

// The last reference to a connection closes it if nobody disconnected it. Never runs under
// the registry lock: callers only pass references down.
void close_and_delete(Connection* c) {
    {
        Registry& reg = registry();
        std::lock_guard<std::mutex> lock(reg.mutex);
        if (c->open) drop_connection(reg, *c);
    }
    delete c;
}

// Registers a new connection; *needs_power when the card has not been reset since insertion.
LONG open_connection(Registry& reg, const std::shared_ptr<Reader>& r, DWORD share,
                     std::shared_ptr<Connection>* out, bool* needs_power) {
    if (!r->attached) return SCARD_E_UNKNOWN_READER;
    if (!r->card) return SCARD_E_NO_SMARTCARD;
    if (r->mute()) return SCARD_W_UNRESPONSIVE_CARD;
    if (!sharing_allows(*r, share, nullptr)) return SCARD_E_SHARING_VIOLATION;
    std::shared_ptr<Connection> c(new Connection, close_and_delete);
    c->reader = r;
    c->share = share;
    c->card_generation = r->card_generation;
    c->reset_epoch = r->reset_epoch;
    r->connections.push_back(c.get());
    *needs_power = !r->powered;
    r->powered = true;
    reg.changed.notify_all();
    *out = std::move(c);
    return SCARD_S_SUCCESS;
}

}  // namespace

LONG connect(const std::string& name, DWORD share, DWORD protocols,
             std::shared_ptr<Connection>* out) {
    if (!valid_share(share)) return SCARD_E_INVALID_VALUE;
    if (LONG rv = check_protocols(share, protocols); rv != SCARD_S_SUCCESS) return rv;
    Registry& reg = registry();
    std::shared_ptr<Reader> r;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        r = reg.find(name);
    }
    if (!r) return SCARD_E_UNKNOWN_READER;
    // Held through power-up so that no other handle reaches the card before its reset.
    std::lock_guard<std::mutex> io(r->io);
    std::shared_ptr<Connection> c;
    bool needs_power = false;
    std::shared_ptr<CardEndpoint> card;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        const LONG rv = open_connection(reg, r, share, &c, &needs_power);
        if (rv != SCARD_S_SUCCESS) return rv;
        card = r->card;
    }
    if (needs_power) {
        try {
            power_cycle(reg, *c, *card, false);
        } catch (...) {
            std::lock_guard<std::mutex> lock(reg.mutex);
            r->powered = false;
            drop_connection(reg, *c);
            return SCARD_W_UNRESPONSIVE_CARD;
        }
    }
    *out = std::move(c);
    return SCARD_S_SUCCESS;
}

LONG reconnect(Connection& c, DWORD share, DWORD protocols, DWORD initialization) {
    if (!valid_share(share) || !valid_disposition(initialization)) return SCARD_E_INVALID_VALUE;
    if (LONG rv = check_protocols(share, protocols); rv != SCARD_S_SUCCESS) return rv;
    Registry& reg = registry();
    bool needs_power = false;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        Reader& r = *c.reader;
        if (!c.open) return SCARD_E_INVALID_HANDLE;
        if (!r.attached) return SCARD_E_READER_UNAVAILABLE;
        if (!r.card) return SCARD_E_NO_SMARTCARD;
        if (r.mute()) return SCARD_W_UNRESPONSIVE_CARD;
        if (!sharing_allows(r, share, &c)) return SCARD_E_SHARING_VIOLATION;
        // From here on the handle talks to the card now in the reader, warned of nothing.
        c.share = share;
        c.card_generation = r.card_generation;
        c.reset_epoch = r.reset_epoch;
        needs_power = !r.powered;
        reg.changed.notify_all();
    }
    if (needs_power || resets(initialization)) return reset_card(c);
    return SCARD_S_SUCCESS;
}

LONG disconnect(Connection& c, DWORD disposition) {
    if (!valid_disposition(disposition)) return SCARD_E_INVALID_VALUE;
    // The handle is closed whatever happens to the reset: the card may be gone already.
    if (resets(disposition)) reset_card(c);
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (!c.open) return SCARD_E_INVALID_HANDLE;
    drop_connection(reg, c);
    return SCARD_S_SUCCESS;
}

LONG begin_transaction(Connection& c) {
    Registry& reg = registry();
    std::unique_lock<std::mutex> lock(reg.mutex);
    Reader& r = *c.reader;
    for (;;) {
        const LONG rv = check(c);
        if (rv != SCARD_S_SUCCESS) return rv;
        if (!foreign_transaction(r, c)) break;
        reg.changed.wait(lock);
    }
    r.transaction_owner = &c;
    if (++r.transaction_depth > 1) return SCARD_S_SUCCESS;
    const std::shared_ptr<CardEndpoint> card = r.card;
    // The card may wait for another process: other handles wait for the transaction meanwhile.
    lock.unlock();
    card->begin_transaction();
    return SCARD_S_SUCCESS;
}

LONG end_transaction(Connection& c, DWORD disposition) {
    if (!valid_disposition(disposition)) return SCARD_E_INVALID_VALUE;
    Registry& reg = registry();
    Reader& r = *c.reader;
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        const LONG rv = check(c);
        if (rv != SCARD_S_SUCCESS) return rv;
        if (r.transaction_owner != &c) return SCARD_E_NOT_TRANSACTED;
    }
    const LONG rv = resets(disposition) ? reset_card(c) : SCARD_S_SUCCESS;
    std::lock_guard<std::mutex> lock(reg.mutex);
    if (r.transaction_owner == &c && --r.transaction_depth == 0) {
        r.transaction_owner = nullptr;
        if (r.card && r.card_generation == c.card_generation) r.card->end_transaction();
        reg.changed.notify_all();
    }
    return rv;
}

LONG transmit(Connection& c, const BYTE* apdu, DWORD length, Secret* answer) {
    if (apdu == nullptr || length == 0 || length > kMaxApdu) return SCARD_E_INVALID_PARAMETER;
    // The card takes and gives byte vectors; both are wiped before they go (a VERIFY carries a
    // PIN, a decipherment's answer is plaintext).
    std::vector<uint8_t> command(apdu, apdu + length);
    try {
        const LONG rv = on_card(c, false, [&](CardEndpoint& card) {
            std::vector<uint8_t> response = card.transmit(command);
            *answer = Secret::takeFrom(response);
            // Without SW1 SW2 the exchange did not complete.
            return answer->size() < 2 ? SCARD_F_COMM_ERROR : SCARD_S_SUCCESS;
        });
        wipeSecret(command);
        return rv;
    } catch (...) {
        wipeSecret(command);
        throw;
    }
}

LONG status(const Connection& c, std::string* reader, std::vector<BYTE>* atr) {
    Registry& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    const LONG rv = check(c);
    if (rv != SCARD_S_SUCCESS) return rv;
    *reader = c.reader->name;
    *atr = c.reader->atr;
    return SCARD_S_SUCCESS;
}

}  // namespace platform::vreader
