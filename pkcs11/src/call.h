// What an entry point on a slot or a session works with: the module, the session, and its slot
// locked with the token the session was opened on.
#pragma once

#include <memory>
#include <mutex>

#include "module.h"

namespace vxp11 {

struct SessionCall {
    std::shared_ptr<Module> module;
    std::shared_ptr<Session> session;
    std::unique_lock<Mutex> hold;  // the slot's lock
    Slot* slot = nullptr;
    Token* token = nullptr;
};

// Finds the session and locks its slot. A session whose token went (card removed or swapped)
// is forgotten: CKR_SESSION_HANDLE_INVALID. lookAtReader checks the reader first (no card
// command), so that a card taken out between calls is noticed.
CK_RV beginSessionCall(CK_SESSION_HANDLE handle, SessionCall& call, bool lookAtReader);

// What an entry point on a slot works with: the module and the slot, not locked.
struct SlotCall {
    std::shared_ptr<Module> module;
    std::shared_ptr<Slot> slot;
};

// Finds the slot, in the order of precedence of the return codes: CKR_CRYPTOKI_NOT_INITIALIZED,
// then the caller's own check of its arguments (argumentsRv, CKR_OK when they are fine), then
// CKR_SLOT_ID_INVALID.
CK_RV beginSlotCall(CK_SLOT_ID id, SlotCall& call, CK_RV argumentsRv = CKR_OK);

}  // namespace vxp11
