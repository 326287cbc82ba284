// The calls into the system's winscard.dll, loaded at run time: this library exports the
// WinSCard names itself (with the virtual readers in front), so it cannot import them.
// Windows values pass through unchanged.
#include <cstring>
#include <mutex>

#include "scard/pcsc_api.h"
#include "scard/buffers.h"
#include "platform/win32.h"

namespace platform::pcsc {

namespace {

// Forwards PC/SC calls to the system's winscard.dll through a table of function pointers filled
// once, on first use. Each public function asks api() for the table and answers SCARD_E_NO_SERVICE
// when the library could not be loaded; otherwise it converts handles between the signed Handle
// and the Windows types and makes the call. A context has to be established before readers are
// listed, watched or connected, and the card functions take the handle that connect gave. Results
// are gathered in locals first, so connect, reconnect and status leave the caller's outputs alone
// on failure.
struct Api {
    decltype(&::SCardEstablishContext) establish_context;
    decltype(&::SCardReleaseContext) release_context;
    decltype(&::SCardListReadersA) list_readers;
    decltype(&::SCardFreeMemory) free_memory;
    decltype(&::SCardGetStatusChangeA) get_status_change;
    decltype(&::SCardConnectA) connect;
    decltype(&::SCardReconnect) reconnect;
    decltype(&::SCardDisconnect) disconnect;
    decltype(&::SCardBeginTransaction) begin_transaction;
    decltype(&::SCardEndTransaction) end_transaction;
    decltype(&::SCardStatusA) status;
    decltype(&::SCardTransmit) transmit;
};

// Fn is deduced from the field, so whatever address is found takes that field's signature. The
// compiler cannot tell whether name and field belong together; each pair in load() has to be kept
// right by hand.
template <typename Fn>
bool resolve(HMODULE library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    return *fn != nullptr;
}

// The library stays loaded for the life of the process: handles from it may be in use anywhere.
// Looked for where an import of it would be (the program's folder, then the system's), but never
// in the current folder or along PATH.
const Api* load() {
    HMODULE library =
        LoadLibraryExW(L"winscard.dll", nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (library == nullptr) return nullptr;
    // Static because api() hands out its address for the rest of the process.
    static Api loaded;
    // The chain stops at the first missing export and leaves the later fields null, so the table
    // may be used only when complete is true. A new field in Api needs its own line here.
    const bool complete = resolve(library, "SCardEstablishContext", &loaded.establish_context) &&
                          resolve(library, "SCardReleaseContext", &loaded.release_context) &&
                          resolve(library, "SCardListReadersA", &loaded.list_readers) &&
                          resolve(library, "SCardFreeMemory", &loaded.free_memory) &&
                          resolve(library, "SCardGetStatusChangeA", &loaded.get_status_change) &&
                          resolve(library, "SCardConnectA", &loaded.connect) &&
                          resolve(library, "SCardReconnect", &loaded.reconnect) &&
                          resolve(library, "SCardDisconnect", &loaded.disconnect) &&
                          resolve(library, "SCardBeginTransaction", &loaded.begin_transaction) &&
                          resolve(library, "SCardEndTransaction", &loaded.end_transaction) &&
                          resolve(library, "SCardStatusA", &loaded.status) &&
                          resolve(library, "SCardTransmit", &loaded.transmit);
    if (!complete) {
        // No pointer from the library has been handed out yet, so it can still be unloaded at this
        // point.
        FreeLibrary(library);
        return nullptr;
    }
    return &loaded;
}

const Api* api() {
    static std::once_flag once;
    static const Api* loaded = nullptr;
    // Concurrent first callers wait until load() is done. A failed load is remembered as well:
    // loaded stays null and no later call tries again.
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

}  // namespace

int32_t establish_context(uint32_t scope, Handle* context) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    SCARDCONTEXT ctx = 0;
    const LONG rv = api()->establish_context(scope, nullptr, nullptr, &ctx);
    // Written on success only; after a failure the caller's value is unchanged.
    if (rv == SCARD_S_SUCCESS) *context = static_cast<Handle>(ctx);
    return rv;
}

int32_t release_context(Handle context) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    return api()->release_context(static_cast<SCARDCONTEXT>(context));
}

int32_t list_readers(Handle context, std::vector<std::string>* names) {
    // Done before the library check, so names from an earlier call never survive a failure.
    names->clear();
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    // The resource manager allocates, so a reader arriving between a size query and the copy
    // cannot make the buffer short.
    char* block = nullptr;
    // With this value the function allocates the buffer itself, takes the char* argument as the
    // address of a pointer to fill, and replaces length with the number of characters stored.
    DWORD length = SCARD_AUTOALLOCATE;
    const LONG rv = api()->list_readers(static_cast<SCARDCONTEXT>(context), nullptr,
                                        reinterpret_cast<char*>(&block), &length);
    // Having no readers is success with an empty list, the same answer as on Linux.
    if (rv == SCARD_E_NO_READERS_AVAILABLE) return SCARD_S_SUCCESS;
    if (rv != SCARD_S_SUCCESS) return rv;
    *names = scard::multi_string_names(block, length);
    // Memory from SCARD_AUTOALLOCATE belongs to the resource manager and must go back through
    // SCardFreeMemory, after the names have been copied out.
    api()->free_memory(static_cast<SCARDCONTEXT>(context), block);
    return SCARD_S_SUCCESS;
}

int32_t get_status_change(Handle context, uint32_t timeout_ms, std::vector<ReaderState>* states) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    // Zeroed elements, so event state and ATR length read as 0 wherever the call writes nothing.
    std::vector<SCARD_READERSTATEA> system_states(states->size());
    for (size_t i = 0; i < states->size(); ++i) {
        // Points into the caller's strings; states must not be modified or resized before the call
        // returns.
        system_states[i].szReader = (*states)[i].reader.c_str();
        system_states[i].dwCurrentState = (*states)[i].current_state;
    }
    const LONG rv =
        api()->get_status_change(static_cast<SCARDCONTEXT>(context), timeout_ms,
                                 system_states.data(), static_cast<DWORD>(system_states.size()));
    // Copies back whatever the status is, since a timeout also reports current states and ATRs.
    for (size_t i = 0; i < states->size(); ++i) {
        const SCARD_READERSTATEA& in = system_states[i];
        (*states)[i].event_state = in.dwEventState;
        // A length larger than the array is taken as no ATR, not cut short, so the copy stays
        // within rgbAtr.
        const size_t atr_length = in.cbAtr <= sizeof(in.rgbAtr) ? in.cbAtr : 0;
        (*states)[i].atr.assign(in.rgbAtr, in.rgbAtr + atr_length);
    }
    return rv;
}

int32_t connect(Handle context, const std::string& reader, uint32_t share, uint32_t protocols,
                Handle* card, uint32_t* active_protocol) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    SCARDHANDLE handle = 0;
    DWORD active = 0;
    const LONG rv = api()->connect(static_cast<SCARDCONTEXT>(context), reader.c_str(), share,
                                   protocols, &handle, &active);
    // handle and active mean something only after success, so the caller's variables are not
    // touched otherwise.
    if (rv == SCARD_S_SUCCESS) {
        *card = static_cast<Handle>(handle);
        *active_protocol = active;
    }
    return rv;
}

int32_t reconnect(Handle card, uint32_t share, uint32_t protocols, uint32_t initialization,
                  uint32_t* active_protocol) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    DWORD active = 0;
    const LONG rv =
        api()->reconnect(static_cast<SCARDHANDLE>(card), share, protocols, initialization, &active);
    if (rv == SCARD_S_SUCCESS) *active_protocol = active;
    return rv;
}

int32_t disconnect(Handle card, uint32_t disposition) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    return api()->disconnect(static_cast<SCARDHANDLE>(card), disposition);
}

// Waits while another connection holds a transaction on the card. A successful call must be
// matched by end_transaction on the same handle.
int32_t begin_transaction(Handle card) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    return api()->begin_transaction(static_cast<SCARDHANDLE>(card));
}

int32_t end_transaction(Handle card, uint32_t disposition) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    return api()->end_transaction(static_cast<SCARDHANDLE>(card), disposition);
}

int32_t status(Handle card, CardStatus* out) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    // Fixed room for the name: a longer one makes the call fail, and out is then left unchanged.
    char name[1024] = {};
    DWORD name_length = sizeof(name);
    DWORD state = 0;
    DWORD protocol = 0;
    // SCARD_ATR_LENGTH is 33, and 3 more bytes round the buffer up to 36.
    BYTE atr[SCARD_ATR_LENGTH + 3] = {};
    DWORD atr_length = sizeof(atr);
    const LONG rv = api()->status(static_cast<SCARDHANDLE>(card), name, &name_length, &state,
                                  &protocol, atr, &atr_length);
    if (rv != SCARD_S_SUCCESS) return rv;
    // Windows returns a list of names here, each ended by a NUL. Stopping at the first NUL keeps
    // the first name, and the bound keeps the scan inside the buffer.
    out->reader.assign(name,
                       strnlen(name, name_length <= sizeof(name) ? name_length : sizeof(name)));
    // Already a single number from the Windows range, so no table is needed as it is for pcsclite.
    out->state = state;
    out->protocol = protocol;
    out->atr.assign(atr, atr + (atr_length <= sizeof(atr) ? atr_length : 0));
    return rv;
}

int32_t transmit(Handle card, uint32_t protocol, const uint8_t* send, uint32_t send_length,
                 uint8_t* receive, uint32_t* receive_length) {
    if (api() == nullptr) return SCARD_E_NO_SERVICE;
    // protocol should be the one connect or reconnect reported as active; it goes into the header
    // unchanged.
    const SCARD_IO_REQUEST pci = {protocol, sizeof(SCARD_IO_REQUEST)};
    // The call overwrites length, so the buffer's real size is kept for the check below.
    const DWORD capacity = *receive_length;
    DWORD length = capacity;
    const LONG rv = api()->transmit(static_cast<SCARDHANDLE>(card), &pci, send, send_length,
                                    nullptr, receive, &length);
    // Refuses a success that reports more bytes than receive can hold, before the length reaches a
    // caller who would read that many.
    if (rv == SCARD_S_SUCCESS && length > capacity) return SCARD_F_INTERNAL_ERROR;
    // Windows reports the needed size on SCARD_E_INSUFFICIENT_BUFFER.
    if (rv == SCARD_S_SUCCESS || rv == SCARD_E_INSUFFICIENT_BUFFER) *receive_length = length;
    return rv;
}

}  // namespace platform::pcsc
