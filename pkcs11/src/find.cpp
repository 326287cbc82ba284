// C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal, C_GetAttributeValue, C_GetObjectSize.
#include "call.h"
#include "entry_points.h"

using namespace vxp11;

namespace {

// The object when the session may see it.
const Object* visibleObject(const SessionCall& call, CK_OBJECT_HANDLE handle) {
    // A hidden object gives null just as an unknown handle does, so callers answer
    // CKR_OBJECT_HANDLE_INVALID for both and do not reveal that it exists.
    const Object* o = call.token->object(handle);
    return o && call.token->visible(*o) ? o : nullptr;
}

}  // namespace

// The whole search runs here: matching handles are collected once and C_FindObjects only hands
// them out, so an object that becomes visible later is not added to a running search.
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        // A null template is accepted only with a count of zero.
        if (!pTemplate && ulCount) return CKR_ARGUMENTS_BAD;
        FindState& f = call.session->find;
        if (f.active) return CKR_OPERATION_ACTIVE;
        // Must come before the loop, which walks the token's objects; a negative result is a card
        // library code.
        const int r = ensureObjects(*call.token, call.module->nextObject);
        if (r < 0) return call.slot->cardFailure(r);
        f.found.clear();
        f.next = 0;
        for (const auto& o : call.token->objects)
            if (call.token->visible(o) && matches(o, pTemplate, ulCount))
                f.found.push_back(o.handle);
        // Set last, so a call that failed above leaves no search active and can simply be
        // repeated.
        f.active = true;
        return CKR_OK;
    });
}

CK_RV C_FindObjects(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE_PTR phObject,
                    CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        FindState& f = call.session->find;
        if (!f.active) return CKR_OPERATION_NOT_INITIALIZED;
        if (!pulObjectCount || (!phObject && ulMaxObjectCount)) return CKR_ARGUMENTS_BAD;
        CK_ULONG n = 0;
        // The position is kept between calls. With five handles found and room for two, successive
        // calls give 2, 2, 1 and then 0; a count of 0 with CKR_OK tells the caller that the search
        // is exhausted.
        while (n < ulMaxObjectCount && f.next < f.found.size())
            phObject[n++] = f.found[f.next++];
        *pulObjectCount = n;
        return CKR_OK;
    });
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE hSession) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        FindState& f = call.session->find;
        if (!f.active) return CKR_OPERATION_NOT_INITIALIZED;
        // A fresh state drops the handles and clears the active flag, without which the next
        // C_FindObjectsInit would answer CKR_OPERATION_ACTIVE.
        f = FindState{};
        return CKR_OK;
    });
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        const Object* o = visibleObject(call, hObject);
        if (!o) return CKR_OBJECT_HANDLE_INVALID;
        return getAttributes(*o, pTemplate, ulCount);
    });
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject, CK_ULONG_PTR pulSize) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        if (!pulSize) return CKR_ARGUMENTS_BAD;
        const Object* o = visibleObject(call, hObject);
        if (!o) return CKR_OBJECT_HANDLE_INVALID;
        // Only the value bytes count, not types or length fields: values of 4 and 256 bytes give
        // 260.
        CK_ULONG size = 0;
        for (const auto& a : o->attributes)
            size += a.value.size();
        *pulSize = size;
        return CKR_OK;
    });
}
