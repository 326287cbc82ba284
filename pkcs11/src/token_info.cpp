// C_GetTokenInfo, C_GetMechanismList, C_GetMechanismInfo.
#include <cstring>

#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "entry_points.h"
#include "errors.h"
#include "call.h"
#include "module.h"
#include "pin_rules.h"
#include "text_fields.h"

namespace vxp11 {
namespace {

// The three warnings in PKCS #11 terms, so that counterFlags can serve both the user PIN and the
// unblocking code, which is reported under the SO flags.
struct PinFlags {
    CK_FLAGS low, finalTry, locked;
};
constexpr PinFlags kUserFlags = {CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY,
                                 CKF_USER_PIN_LOCKED};
constexpr PinFlags kSoFlags = {CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED};

// The PIN's retry counter, read without spending a try. fullTries: the most seen, for "low".
// A card that went shows in code.
CK_FLAGS counterFlags(Token& t, sc_pkcs15_object_t* pin, const PinFlags& f, int* fullTries,
                      int& code) {
    // code is carried from one call to the next: once it is negative, later calls return without
    // asking the card.
    if (!pin || code < 0) return 0;
    const int r = sc_pkcs15_pin_status(t.p15, pin);
    // Only a vanished card is passed on. Other status errors just yield no flags, so the rest of
    // the token information is still returned.
    if (cardGone(r)) code = r;
    const int tries = pinInfo(pin)->tries_left;
    // Blocked shows either as its own error or as a counter of zero.
    if (r == SC_ERROR_AUTH_METHOD_BLOCKED || (r == SC_ERROR_PIN_CODE_INCORRECT && tries == 0))
        return f.locked;
    // The counter is used only when the status query answers with the "incorrect PIN" code, which
    // here carries the tries left. A negative count means it is unknown.
    if (r != SC_ERROR_PIN_CODE_INCORRECT || tries < 0) return 0;
    // The maximum is learned, not read from the card. If 3 tries are seen first, a later 2 sets
    // low, and 1 sets both low and final try. If the first look finds 2, then 2 counts as full and
    // low is not set until 1. The raise comes before the comparison below, so a new maximum never
    // looks low.
    if (fullTries && tries > *fullTries) *fullTries = tries;
    CK_FLAGS flags = 0;
    if (tries == 1) flags |= f.finalTry;
    if (fullTries && tries < *fullTries) flags |= f.low;
    return flags;
}

// Stops at the first NUL or at size, so a field filled to its last byte without a terminator is
// not read past its end. The callers pass sizeof, which works because these fields are arrays.
std::string fieldText(const char* s, size_t size) {
    return std::string(s, strnlen(s, size));
}

}  // namespace
}  // namespace vxp11

using namespace vxp11;

CK_RV C_GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        CK_RV rv = beginSlotCall(slotID, call, pInfo ? CKR_OK : CKR_ARGUMENTS_BAD);
        if (rv != CKR_OK) return rv;
        Slot* s = call.slot.get();
        // Held to the end of the call, since t refers to a token that another thread could
        // otherwise drop through this slot.
        std::lock_guard<Mutex> hold(s->lock);
        // May connect and bind a freshly inserted card, so this call can fail with a card error
        // before pInfo is touched.
        rv = s->ensureToken();
        if (rv != CKR_OK) return rv;
        Token& t = *s->token;
        std::memset(pInfo, 0, sizeof *pInfo);
        const sc_pkcs15_card_t* p = t.p15;
        fillText(pInfo->label, sizeof pInfo->label, fieldText(p->label, sizeof p->label));
        fillText(pInfo->manufacturerID, sizeof pInfo->manufacturerID,
                 fieldText(p->manufacturer_id, sizeof p->manufacturer_id));
        fillText(pInfo->model, sizeof pInfo->model,
                 t.card->driver && t.card->driver->name ? t.card->driver->name : "");
        fillText(pInfo->serialNumber, sizeof pInfo->serialNumber,
                 fieldText(p->serial_number, sizeof p->serial_number));
        pInfo->flags = CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED;
        if (t.userPin) pInfo->flags |= CKF_USER_PIN_INITIALIZED;
        // Both counters are read under one card lock. A failed lock leaves its error in code and
        // is handled below like a card that went.
        int code = sc_lock(t.card);
        if (code == SC_SUCCESS) {
            pInfo->flags |= counterFlags(t, t.userPin, kUserFlags, &t.userTriesMax, code);
            // No maximum is kept for the unblocking code, so its low flag is never set.
            pInfo->flags |= counterFlags(t, t.puk, kSoFlags, nullptr, code);
            sc_unlock(t.card);
        }
        if (code < 0) {
            // cardFailure may drop the token, which destroys what t refers to; t must not be used
            // after this.
            const CK_RV failed = s->cardFailure(code);
            // Removal during the call is reported with the same code ensureToken gives when no
            // card is there.
            return failed == CKR_DEVICE_REMOVED ? CKR_TOKEN_NOT_PRESENT : failed;
        }
        pInfo->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
        // Counts for the token as a whole, not for the calling session.
        pInfo->ulSessionCount = t.sessions;
        pInfo->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
        pInfo->ulRwSessionCount = t.rwSessions;
        pInfo->ulMaxPinLen = pinMaxLength(t.userPin);
        pInfo->ulMinPinLen = pinMinLength(t.userPin);
        pInfo->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
        pInfo->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
        fillText(pInfo->utcTime, sizeof pInfo->utcTime, "");
        return CKR_OK;
    });
}

// The slot is checked, but its lock is not taken and no card is needed: the list comes from the
// module's own table.
CK_RV C_GetMechanismList(CK_SLOT_ID slotID, CK_MECHANISM_TYPE_PTR pMechanismList,
                         CK_ULONG_PTR pulCount) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        const CK_RV rv = beginSlotCall(slotID, call, pulCount ? CKR_OK : CKR_ARGUMENTS_BAD);
        if (rv != CKR_OK) return rv;
        const auto list = mechanisms();
        // A size query. The caller then comes back with a buffer for that many entries, and a
        // buffer too small gets the needed count as well.
        if (!pMechanismList) {
            *pulCount = list.size();
            return CKR_OK;
        }
        if (*pulCount < list.size()) {
            *pulCount = list.size();
            return CKR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < list.size(); ++i)
            pMechanismList[i] = list[i].type;
        *pulCount = list.size();
        return CKR_OK;
    });
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID slotID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR pInfo) {
    return guarded([&]() -> CK_RV {
        SlotCall call;
        const CK_RV rv = beginSlotCall(slotID, call, pInfo ? CKR_OK : CKR_ARGUMENTS_BAD);
        if (rv != CKR_OK) return rv;
        // Answered from the same kind of table entry, without looking at the token. The key size
        // limits are the same for each mechanism; only the flags differ by entry.
        const MechanismSpec* spec = findMechanism(type);
        if (!spec) return CKR_MECHANISM_INVALID;
        pInfo->ulMinKeySize = kMinKeyBits;
        pInfo->ulMaxKeySize = kMaxKeyBits;
        pInfo->flags = spec->flags;
        return CKR_OK;
    });
}
