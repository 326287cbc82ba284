// Connecting to a card, choosing its driver by ATR, and PC/SC transactions.
#include <cstring>
#include <new>
#include <string_view>

#include "internal.h"

using namespace cardlib;

namespace {

// Both drivers are static objects, so the pointer that a card gets from the table stays good for
// as long as the program runs.
const sc_card_driver_t kCardOsDriver = {"Siemens CardOS M4", "cardos"};
const sc_card_driver_t kSetCosDriver = {"Setec SetCOS 4.4", "setcos"};

// ATR patterns: a byte matches where the mask has ff; the ATR length must equal the pattern's.
struct AtrPattern {
    // Two hex digits per byte, so the 24 digits of the first table entry describe an ATR of 12
    // bytes.
    std::string_view atr;
    std::string_view mask;  // empty: every byte counts
    const sc_card_driver_t* driver;
};

constexpr AtrPattern kAtrTable[] = {
    {"3BD21802C10A31FE58C80D51", "", &kCardOsDriver},
    {"3BF2180002C10A31FE58C80874", "", &kCardOsDriver},
    // SetCOS 4.4 (FINEID): version and check bytes at the end vary.
    {"3B9F94801FC30068104405014649534531C807900018", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0000000000",
     &kSetCosDriver},
};

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Byte i sits at characters 2i and 2i+1, and the caller keeps i below half the string's length.
// For "3B9F" and i = 1 the digits 9 and F give 0x9F.
uint8_t hex_byte(std::string_view s, size_t i) {
    return static_cast<uint8_t>(hex_value(s[2 * i]) << 4 | hex_value(s[2 * i + 1]));
}

bool matches(const AtrPattern& p, const u8* atr, size_t len) {
    if (p.atr.size() / 2 != len) return false;
    for (size_t i = 0; i < len; ++i) {
        // The mask is applied to both sides, so a 00 mask byte lets whatever value the card sends
        // there pass.
        const uint8_t mask = p.mask.empty() ? 0xFF : hex_byte(p.mask, i);
        if ((atr[i] & mask) != (hex_byte(p.atr, i) & mask)) return false;
    }
    return true;
}

const sc_card_driver_t* driver_for(const u8* atr, size_t len) {
    for (const auto& p : kAtrTable)
        if (matches(p, atr, len)) return p.driver;
    return nullptr;
}

// atr_len goes in as the room in card->atr and comes back as the number of bytes written, which is
// then capped at the array's size.
int read_atr(SCARDHANDLE handle, sc_card_t* card) {
    DWORD state = 0, protocol = 0, atr_len = SC_MAX_ATR_SIZE;
    LONG rv = SCardStatus(handle, nullptr, nullptr, &state, &protocol, card->atr, &atr_len);
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    card->atr_len = std::min<size_t>(atr_len, SC_MAX_ATR_SIZE);
    return SC_SUCCESS;
}

}  // namespace

// On success the caller owns the card and gives it back with sc_disconnect_card. On failure the
// out pointer is left untouched.
extern "C" int sc_connect_card(sc_reader_t* reader, int /*slot*/, sc_card_t** out) {
    if (!reader || !reader->ctx || !out) return SC_ERROR_INVALID_ARGUMENTS;
    auto* ctx_state = static_cast<ContextState*>(reader->ctx->internal);
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    // Shared mode lets other programs connect to the same card, which is why a sequence of
    // commands needs sc_lock around it. Only T=1 is offered, so a card that cannot speak it fails
    // here.
    LONG rv = SCardConnect(ctx_state->handle, reader->name, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                           &handle, &protocol);
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    auto* card = new (std::nothrow) sc_card_t{};
    auto* state = new (std::nothrow) CardState{handle, ctx_state->handle, true, {}};
    int r = (card && state) ? read_atr(handle, card) : SC_ERROR_OUT_OF_MEMORY;
    if (r == SC_SUCCESS) {
        card->driver = driver_for(card->atr, card->atr_len);
        if (!card->driver) r = SC_ERROR_WRONG_CARD;
    }
    // One exit for running out of memory, an unreadable ATR and an unknown card. Either pointer
    // may be null here, which delete accepts.
    if (r != SC_SUCCESS) {
        SCardDisconnect(handle, SCARD_LEAVE_CARD);
        delete card;
        delete state;
        return r;
    }
    card->reader = reader;
    card->internal = state;
    *out = card;
    return SC_SUCCESS;
}

extern "C" int sc_disconnect_card(sc_card_t* card, int /*action*/) {
    if (!card) return SC_ERROR_INVALID_ARGUMENTS;
    auto* state = static_cast<CardState*>(card->internal);
    if (state) {
        // However deep the locks are nested, sc_lock began a single transaction, so a single end
        // is enough.
        if (card->lock_count > 0) SCardEndTransaction(state->handle, SCARD_LEAVE_CARD);
        SCardDisconnect(state->handle, SCARD_LEAVE_CARD);
        state->valid = false;
    }
    delete state;
    card->internal = nullptr;
    delete card;
    return SC_SUCCESS;
}

extern "C" int sc_card_valid(const sc_card_t* card) {
    if (!card || !card->internal) return 0;
    return static_cast<const CardState*>(card->internal)->valid ? 1 : 0;
}

// Locks nest: two calls followed by two sc_unlock calls make one transaction on the card, begun by
// the first and ended by the last.
extern "C" int sc_lock(sc_card_t* card) {
    if (!sc_card_valid(card)) return SC_ERROR_INVALID_ARGUMENTS;
    if (card->lock_count == 0) {
        auto* state = static_cast<CardState*>(card->internal);
        LONG rv = SCardBeginTransaction(state->handle);
        // The count stays 0 on failure, so the caller must not pair this call with sc_unlock.
        if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
        forget_knowledge(card);  // another handle may have used the card meanwhile
    }
    ++card->lock_count;
    return SC_SUCCESS;
}

extern "C" int sc_unlock(sc_card_t* card) {
    if (!sc_card_valid(card) || card->lock_count <= 0) return SC_ERROR_INVALID_ARGUMENTS;
    if (--card->lock_count == 0) {
        // From the end of the transaction other programs may select files or reset the card, so
        // nothing learned under the lock may outlast it.
        forget_knowledge(card);
        auto* state = static_cast<CardState*>(card->internal);
        LONG rv = SCardEndTransaction(state->handle, SCARD_LEAVE_CARD);
        if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    }
    return SC_SUCCESS;
}
