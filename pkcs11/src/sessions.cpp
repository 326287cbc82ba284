// C_OpenSession, C_CloseSession, C_CloseAllSessions, C_GetSessionInfo.
#include "call.h"
#include "cardlib/errors.h"
#include "entry_points.h"

namespace vxp11 {
namespace {

// Takes the tables lock, so the caller must have let go of the slot's lock. The session itself
// lives on while a call still points to it.
void forget(Module& m, CK_SESSION_HANDLE handle) {
    std::lock_guard<Mutex> hold(m.tables);
    m.sessions.erase(handle);
}

// The first session of a token whose objects were read checks that the card's object
// directories are still what was read (the card tool may have written meanwhile); a few
// commands, no certificate read. A change drops the token, so that it is read again.
void checkUnchanged(Slot& slot) {
    // The caller holds the slot's lock and has had ensureToken succeed, so the token is there.
    Token& t = *slot.token;
    // With sessions open the check is skipped, since dropping the token would end them all.
    if (t.sessions != 0 || !t.objectsLoaded) return;
    Bytes now;
    int r = sc_lock(t.card);
    if (r == SC_SUCCESS) {
        r = readDirectories(t, now);
        sc_unlock(t.card);
    }
    // A card that cannot be locked or read counts as changed.
    if (r < 0 || now != t.directories) slot.dropToken();
}

}  // namespace

// The caller passes its own argument check in, so that the codes keep their order: not initialised
// first, then bad arguments, then an unknown slot.
CK_RV beginSlotCall(CK_SLOT_ID id, SlotCall& call, CK_RV argumentsRv) {
    call.module = currentModule();
    if (!call.module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (argumentsRv != CKR_OK) return argumentsRv;
    call.slot = call.module->slot(id);
    return call.slot ? CKR_OK : CKR_SLOT_ID_INVALID;
}

// On success the slot's lock stays held in call.hold, which keeps call.token valid until the call
// ends. The tables lock is let go before the slot's is taken, as the module's lock order demands.
CK_RV beginSessionCall(CK_SESSION_HANDLE handle, SessionCall& call, bool lookAtReader) {
    call.module = currentModule();
    if (!call.module) return CKR_CRYPTOKI_NOT_INITIALIZED;
    {
        std::lock_guard<Mutex> hold(call.module->tables);
        auto it = call.module->sessions.find(handle);
        if (it == call.module->sessions.end()) return CKR_SESSION_HANDLE_INVALID;
        call.session = it->second;
    }
    call.slot = call.session->slot.get();
    call.hold = std::unique_lock<Mutex>(call.slot->lock);
    if (lookAtReader) call.slot->checkPresence();
    Token* t = call.slot->token.get();
    // A session belongs to one token: opened on generation 3, it is no longer valid once the slot
    // holds generation 4, even if the same card is back.
    if (!t || t->generation != call.session->generation) {
        // Released first, because forget takes the tables lock.
        call.hold.unlock();
        forget(*call.module, handle);
        return CKR_SESSION_HANDLE_INVALID;
    }
    call.token = t;
    return CKR_OK;
}

}  // namespace vxp11

using namespace vxp11;

CK_RV C_OpenSession(CK_SLOT_ID slotID, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                    CK_SESSION_HANDLE_PTR phSession) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        const CK_RV rv =
            beginSlotCall(slotID, call,
                          !phSession                      ? CKR_ARGUMENTS_BAD
                          : !(flags & CKF_SERIAL_SESSION) ? CKR_SESSION_PARALLEL_NOT_SUPPORTED
                                                          : CKR_OK);
        if (rv != CKR_OK) return rv;
        const auto& m = call.module;
        const auto& slot = call.slot;
        auto session = std::make_shared<Session>();
        session->slot = slot;
        session->flags = flags & (CKF_SERIAL_SESSION | CKF_RW_SESSION);
        {
            std::lock_guard<Mutex> hold(slot->lock);
            CK_RV rv = slot->ensureToken();
            if (rv != CKR_OK) return rv;
            checkUnchanged(*slot);
            // checkUnchanged may have dropped the token; this makes sure there is one before it is
            // used below.
            rv = slot->ensureToken();
            if (rv != CKR_OK) return rv;
            Token& t = *slot->token;
            // The security officer's login allows no read-only session beside it.
            if (t.login == Login::SecurityOfficer && !(flags & CKF_RW_SESSION))
                return CKR_SESSION_READ_WRITE_SO_EXISTS;
            session->generation = t.generation;
            // Counted while the slot's lock is held, so that another session's close cannot take
            // the count to zero and log the token out in between.
            ++t.sessions;
            if (flags & CKF_RW_SESSION) ++t.rwSessions;
        }
        // The slot's lock ended with the block above, so the tables lock may be taken now.
        std::lock_guard<Mutex> hold(m->tables);
        session->handle = m->nextSession++;
        m->sessions[session->handle] = session;
        *phSession = session->handle;
        return CKR_OK;
    });
}

namespace {

// A closed session leaves its token; the last one logs the token out.
void leaveToken(Session& s) {
    std::lock_guard<Mutex> hold(s.slot->lock);
    Token* t = s.slot->token.get();
    // The token has gone or been replaced, and the counts of a new one do not include this
    // session.
    if (!t || t->generation != s.generation) return;
    if (t->sessions) --t->sessions;
    if ((s.flags & CKF_RW_SESSION) && t->rwSessions) --t->rwSessions;
    if (t->sessions == 0) t->logout();
}

}  // namespace

// Does not go through beginSessionCall, so a session whose card was pulled can still be closed
// with CKR_OK if it is in the table. Erasing under the lock lets only one of two closes at once
// reach leaveToken.
CK_RV C_CloseSession(CK_SESSION_HANDLE hSession) {
    return guarded([&]() -> CK_RV {
        auto m = currentModule();
        if (!m) return CKR_CRYPTOKI_NOT_INITIALIZED;
        std::shared_ptr<Session> s;
        {
            std::lock_guard<Mutex> hold(m->tables);
            auto it = m->sessions.find(hSession);
            if (it == m->sessions.end()) return CKR_SESSION_HANDLE_INVALID;
            s = it->second;
            m->sessions.erase(it);
        }
        leaveToken(*s);
        return CKR_OK;
    });
}

CK_RV C_CloseAllSessions(CK_SLOT_ID slotID) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        const CK_RV rv = beginSlotCall(slotID, call);
        if (rv != CKR_OK) return rv;
        const auto& m = call.module;
        const auto& slot = call.slot;
        // Sessions are gathered under the tables lock and leave their token after it is released,
        // because leaveToken takes the slot's lock. The last one to leave logs the token out.
        std::vector<std::shared_ptr<Session>> closed;
        {
            std::lock_guard<Mutex> hold(m->tables);
            for (auto it = m->sessions.begin(); it != m->sessions.end();) {
                if (it->second->slot == slot) {
                    closed.push_back(it->second);
                    it = m->sessions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& s : closed)
            leaveToken(*s);
        return CKR_OK;
    });
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE hSession, CK_SESSION_INFO_PTR pInfo) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        // The reader is looked at first, so a session whose token has gone gives an invalid handle
        // instead of an old state.
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        if (!pInfo) return CKR_ARGUMENTS_BAD;
        const bool rw = (call.session->flags & CKF_RW_SESSION) != 0;
        switch (call.token->login) {
            case Login::User:
                pInfo->state = rw ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
                break;
            case Login::SecurityOfficer:
                // No read-only variant is needed: C_OpenSession refuses such sessions during this
                // login.
                pInfo->state = CKS_RW_SO_FUNCTIONS;
                break;
            default:
                pInfo->state = rw ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
        }
        pInfo->slotID = call.slot->id;
        pInfo->flags = call.session->flags;
        pInfo->ulDeviceError = 0;
        return CKR_OK;
    });
}
