// The PC/SC context, its reader list and card presence.
#include <cstdio>
#include <cstring>
#include <new>

#include "cardlib/context.h"
#include "cardlib/pin.h"
#include "internal.h"

using namespace cardlib;

namespace {

// The names stand one after another, each closed by a NUL, and an empty name closes the list. With
// "A", NUL, "BC", NUL, NUL, pos goes 0, 2, 5 and the loop stops at the NUL there.
void add_readers(sc_context_t* ctx, const char* multi, size_t len) {
    size_t pos = 0;
    while (pos < len && multi[pos] != '\0' && ctx->reader_count < SC_MAX_READERS) {
        // The search for the NUL stops at the end of the buffer, so n cannot run past it.
        size_t n = strnlen(multi + pos, len - pos);
        auto* reader = new (std::nothrow) sc_reader_t{};
        if (!reader) return;
        snprintf(reader->name, sizeof reader->name, "%.*s", static_cast<int>(n), multi + pos);
        reader->index = ctx->reader_count;
        reader->ctx = ctx;
        ctx->reader[ctx->reader_count++] = reader;
        pos += n + 1;
    }
}

// The first call asks for the length and the second fetches the names. Having no reader counts as
// success with an empty list.
int list_readers(sc_context_t* ctx, SCARDCONTEXT handle) {
    DWORD len = 0;
    LONG rv = SCardListReaders(handle, nullptr, nullptr, &len);
    if (rv == SCARD_E_NO_READERS_AVAILABLE) return SC_SUCCESS;
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    std::vector<char> multi(len + 1, '\0');
    rv = SCardListReaders(handle, nullptr, multi.data(), &len);
    // The last reader may have been unplugged between the two calls.
    if (rv == SCARD_E_NO_READERS_AVAILABLE) return SC_SUCCESS;
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    add_readers(ctx, multi.data(), std::min<size_t>(len, multi.size() - 1));
    return SC_SUCCESS;
}

}  // namespace

extern "C" int sc_establish_context(sc_context_t** out, const char* app_name) {
    if (!out) return SC_ERROR_INVALID_ARGUMENTS;
    SCARDCONTEXT handle = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &handle);
    if (rv != SCARD_S_SUCCESS) return scard_to_error(rv);
    auto* ctx = new (std::nothrow) sc_context_t{};
    auto* state = new (std::nothrow) ContextState{handle};
    if (!ctx || !state) {
        delete ctx;
        delete state;
        SCardReleaseContext(handle);
        return SC_ERROR_OUT_OF_MEMORY;
    }
    snprintf(ctx->app_name, sizeof ctx->app_name, "%s", app_name ? app_name : "default");
    // This has to be set before the readers are listed, because sc_release_context finds the PC/SC
    // handle through it when listing fails.
    ctx->internal = state;
    int r = list_readers(ctx, handle);
    if (r < 0) {
        sc_release_context(ctx);
        return r;
    }
    *out = ctx;
    return SC_SUCCESS;
}

// Disconnect the cards first: each holds a pointer to its reader, and the readers are deleted
// here.
extern "C" int sc_release_context(sc_context_t* ctx) {
    if (!ctx) return SC_ERROR_INVALID_ARGUMENTS;
    sc_keycache_clear();  // cached PINs do not outlive the session that put them there
    for (int i = 0; i < ctx->reader_count; ++i)
        delete ctx->reader[i];
    auto* state = static_cast<ContextState*>(ctx->internal);
    if (state) SCardReleaseContext(state->handle);
    delete state;
    delete ctx;
    return SC_SUCCESS;
}

extern "C" int sc_detect_card_presence(sc_reader_t* reader, int /*slot*/) {
    if (!reader || !reader->ctx) return SC_ERROR_INVALID_ARGUMENTS;
    auto* state = static_cast<ContextState*>(reader->ctx->internal);
    SCARD_READERSTATE rs{};
    rs.szReader = reader->name;
    rs.dwCurrentState = static_cast<DWORD>(reader->last_event);
    // A timeout of 0 makes this a poll that returns at once. SCARD_E_TIMEOUT then means no change
    // from dwCurrentState, which is no error.
    LONG rv = SCardGetStatusChange(state->handle, 0, &rs, 1);
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) return scard_to_error(rv);
    // The changed bit describes this one call, so it is taken out before the state is kept and
    // handed back to PC/SC next time.
    const DWORD event = rs.dwEventState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
    const bool present = (event & SCARD_STATE_PRESENT) != 0;
    const bool was_present = (reader->last_event & SCARD_STATE_PRESENT) != 0;
    // The event count in the high word moves on every insertion or removal, so a swap between
    // two checks is seen even though a card is present both times.
    const bool changed = present != was_present || (event >> 16) != (reader->last_event >> 16);
    // Stored before the return for an empty reader, so that a removal is remembered too. If the
    // count was 3 at the last check and is 5 now, the card is reported as changed although both
    // checks saw one.
    reader->last_event = event;
    if (!present) return 0;
    return SC_DETECT_CARD_PRESENT | (changed ? SC_DETECT_CARD_CHANGED : 0);
}
