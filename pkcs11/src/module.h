// The module between C_Initialize and C_Finalize: its slots, sessions and host crypto. The
// tables lock is never taken while a slot's lock is held.
#pragma once

#include <atomic>
#include <map>
#include <memory>

#include "host_crypto.h"
#include "locking.h"
#include "process.h"
#include "session.h"
#include "slot.h"

namespace vxp11 {

struct Module {
    explicit Module(const MutexCallbacks& callbacks);
    ~Module();

    const MutexCallbacks callbacks;
    const uint64_t process;  // the process that initialised it
    HostCrypto crypto;
    Mutex tables;  // slots and sessions
    std::map<CK_SLOT_ID, std::shared_ptr<Slot>> slots;
    std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    std::atomic<CK_OBJECT_HANDLE> nextObject{1};
    std::atomic<bool> finalized{false};

    // Adds a slot for every reader PC/SC lists now; slot IDs never change for a reader.
    void refreshSlots();
    std::shared_ptr<Slot> slot(CK_SLOT_ID id);
};

// The module of this process, or null when C_Initialize was not called here (a child after
// fork() sees its parent's module as not initialised).
std::shared_ptr<Module> currentModule();
CK_RV initializeModule(const void* args);
CK_RV finalizeModule(const void* reserved);

// Runs an entry point's body: exceptions become return values, none crosses the interface.
template <class F>
CK_RV guarded(F&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return CKR_HOST_MEMORY;
    } catch (...) {
        return CKR_GENERAL_ERROR;
    }
}

}  // namespace vxp11
