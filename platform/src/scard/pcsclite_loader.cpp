// Loads pcsclite with dlopen: no link-time dependency, and a machine without it simply has no
// real readers.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "scard/pcsclite_abi.h"

namespace platform::pcsc::abi {

namespace {

// Opens pcsclite, collects its functions in one table for the whole process, and tells whether the
// environment turns real readers off. api() loads on its first call and then keeps returning the
// same result, null included. turned_off() reads the variable afresh and never touches the
// library, so it has to be asked before api().
constexpr const char* kDefaultLibrary = "libpcsclite.so.1";
constexpr const char* kLibraryVariable = "VAULTIX_PCSCLITE";

template <typename Fn>
bool resolve(void* library, const char* name, Fn* fn) {
    *fn = reinterpret_cast<Fn>(dlsym(library, name));
    return *fn != nullptr;
}

// The library stays loaded for the life of the process: handles from it may be in use anywhere.
const Api* load() {
    const char* configured = getenv(kLibraryVariable);
    // A variable that is set but empty counts as not set.
    const char* file =
        configured != nullptr && configured[0] != '\0' ? configured : kDefaultLibrary;
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps
    // pcsclite's SCard names from satisfying lookups by libraries loaded afterwards.
    void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static Api loaded;
    const bool complete = resolve(library, "SCardEstablishContext", &loaded.establish_context) &&
                          resolve(library, "SCardReleaseContext", &loaded.release_context) &&
                          resolve(library, "SCardListReaders", &loaded.list_readers) &&
                          resolve(library, "SCardFreeMemory", &loaded.free_memory) &&
                          resolve(library, "SCardGetStatusChange", &loaded.get_status_change) &&
                          resolve(library, "SCardConnect", &loaded.connect) &&
                          resolve(library, "SCardReconnect", &loaded.reconnect) &&
                          resolve(library, "SCardDisconnect", &loaded.disconnect) &&
                          resolve(library, "SCardBeginTransaction", &loaded.begin_transaction) &&
                          resolve(library, "SCardEndTransaction", &loaded.end_transaction) &&
                          resolve(library, "SCardStatus", &loaded.status) &&
                          resolve(library, "SCardTransmit", &loaded.transmit);
    if (!complete) {
        // Nothing has received a pointer from this library yet, so closing it is possible only
        // here.
        dlclose(library);
        return nullptr;
    }
    return &loaded;
}

}  // namespace

const Api* api() {
    static std::once_flag once;
    static const Api* loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

bool turned_off() {
    const char* configured = getenv(kLibraryVariable);
    return configured != nullptr && strcmp(configured, "none") == 0;
}

}  // namespace platform::pcsc::abi
