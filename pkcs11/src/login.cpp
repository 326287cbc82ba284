// C_Login, C_Logout, C_SetPIN and C_InitPIN. The login belongs to the token and every session
// of the slot shares it; the security officer is the holder of the user PIN's unblocking code.
#include "call.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "entry_points.h"
#include "errors.h"
#include "pin_rules.h"

namespace vxp11 {
namespace {

// A PIN command inside one card transaction; the code of the card library.
template <class F>
int inTransaction(Token& t, F&& command) {
    // If the lock fails, the command is not run and its code is returned as is; after a successful
    // lock, the command's own code is the result.
    int r = sc_lock(t.card);
    if (r < 0) return r;
    r = command();
    sc_unlock(t.card);
    return r;
}

CK_RV pinFailure(Slot& slot, int code) {
    return slot.cardFailure(code);
}

}  // namespace

}  // namespace vxp11

using namespace vxp11;

// The checks run from login state to PIN object to PIN length, and only then does the card see the
// PIN. The token's login and secret change only after the card has accepted it.
CK_RV C_Login(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pPin,
              CK_ULONG ulPinLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        Token& t = *call.token;
        // Refused outright, whatever the login state and before the PIN is looked at.
        if (userType == CKU_CONTEXT_SPECIFIC) return CKR_OPERATION_NOT_INITIALIZED;
        if (userType != CKU_USER && userType != CKU_SO) return CKR_USER_TYPE_INVALID;
        const Login wanted = userType == CKU_USER ? Login::User : Login::SecurityOfficer;
        if (t.login == wanted) return CKR_USER_ALREADY_LOGGED_IN;
        if (t.login != Login::None) return CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
        // The counts differ as soon as one session is read-only: three sessions with two
        // read-write ones refuse the security officer.
        if (wanted == Login::SecurityOfficer && t.sessions != t.rwSessions)
            return CKR_SESSION_READ_ONLY_EXISTS;
        // The security officer proves himself with the unblocking code, so its own PIN object is
        // verified.
        sc_pkcs15_object_t* pin = wanted == Login::User ? t.userPin : t.puk;
        if (!pin)
            return wanted == Login::User ? CKR_USER_PIN_NOT_INITIALIZED : CKR_USER_TYPE_INVALID;
        if (!pPin) return CKR_ARGUMENTS_BAD;  // no protected authentication path
        // A length that does not fit is answered here and so costs no try on the card.
        if (!pinLengthFits(pin, ulPinLen)) return CKR_PIN_LEN_RANGE;
        const int r =
            inTransaction(t, [&] { return sc_pkcs15_verify_pin(t.p15, pin, pPin, ulPinLen); });
        if (r < 0) return pinFailure(*call.slot, r);
        t.login = wanted;
        // Kept because C_InitPIN later needs the security officer's code to unblock the user PIN.
        t.secret.assign(pPin, ulPinLen);
        return CKR_OK;
    });
}

CK_RV C_Logout(CK_SESSION_HANDLE hSession) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, false);
        if (rv != CKR_OK) return rv;
        // The login is looked up at the token, so any session of the slot may end a login that
        // another one began.
        if (call.token->login == Login::None) return CKR_USER_NOT_LOGGED_IN;
        call.token->logout();
        call.session->sign.reset();
        call.session->decrypt.reset();
        return CKR_OK;
    });
}

CK_RV C_SetPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pOldPin, CK_ULONG ulOldLen,
               CK_UTF8CHAR_PTR pNewPin, CK_ULONG ulNewLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        if (!(call.session->flags & CKF_RW_SESSION)) return CKR_SESSION_READ_ONLY;
        Token& t = *call.token;
        // Without a login the user PIN is changed, the old PIN being the proof; only a logged-in
        // security officer changes the unblocking code here.
        sc_pkcs15_object_t* pin = t.login == Login::SecurityOfficer ? t.puk : t.userPin;
        if (!pin) return CKR_USER_PIN_NOT_INITIALIZED;
        if (!pOldPin || !pNewPin) return CKR_ARGUMENTS_BAD;
        if (!pinLengthFits(pin, ulOldLen) || !pinLengthFits(pin, ulNewLen))
            return CKR_PIN_LEN_RANGE;
        const int r = inTransaction(t, [&] {
            return sc_pkcs15_change_pin(t.p15, pin, pOldPin, ulOldLen, pNewPin, ulNewLen);
        });
        // Caught before the general path, because the table in errors.cpp gives CKR_DATA_INVALID
        // for this code, which says nothing about a PIN.
        if (r == SC_ERROR_INCORRECT_PARAMETERS) return CKR_PIN_INVALID;  // the card's own rule
        if (r < 0) return pinFailure(*call.slot, r);
        // The stored secret must follow the change, or a later C_InitPIN would present the old
        // unblocking code. Without a login no secret is stored here.
        if (t.login != Login::None) t.secret.assign(pNewPin, ulNewLen);
        return CKR_OK;
    });
}

// Sets a new user PIN by unblocking it with the code kept from the security officer's login, so
// the caller passes only the new PIN.
CK_RV C_InitPIN(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen) {
    return guarded([&]() -> CK_RV {
        SessionCall call;
        CK_RV rv = beginSessionCall(hSession, call, true);
        if (rv != CKR_OK) return rv;
        if (!(call.session->flags & CKF_RW_SESSION)) return CKR_SESSION_READ_ONLY;
        Token& t = *call.token;
        if (t.login != Login::SecurityOfficer) return CKR_USER_NOT_LOGGED_IN;
        if (!pPin) return CKR_ARGUMENTS_BAD;
        if (!pinLengthFits(t.userPin, ulPinLen)) return CKR_PIN_LEN_RANGE;
        const int r = inTransaction(t, [&] {
            return sc_pkcs15_unblock_pin(t.p15, t.userPin, t.secret.data(), t.secret.size(), pPin,
                                         ulPinLen);
        });
        // The card takes the unblocking code only for a blocked PIN.
        if (r == SC_ERROR_NOT_ALLOWED) return CKR_FUNCTION_FAILED;
        // As in C_SetPIN, the new PIN broke the card's rule.
        if (r == SC_ERROR_INCORRECT_PARAMETERS) return CKR_PIN_INVALID;
        if (r < 0) return pinFailure(*call.slot, r);
        return CKR_OK;
    });
}
