// Authentication entry points: the user PIN is verified and changed on the card; challenge,
// unblock, session PINs and deauthentication are refused.
#include "cardos.h"
#include "md_card_data.h"
#include "md_entry.h"
#include "md_log.h"

namespace {

// The one user identifier the host may name.
bool IsUserId(LPCWSTR pwszUserId) {
    // The pointer goes straight into the comparison, so callers rule out null before they ask.
    return vx_wcscmp(pwszUserId, VX_W("user")) == 0;
}

DWORD Refuse(const char* pszTag, const char* pszMessage) {
    return RefuseCall(pszTag, SCARD_E_INVALID_PARAMETER, pszMessage);
}

// The status argument is evaluated before the call, so wrapping a card operation in Finish logs
// the exit after the operation has ended, with its result.
DWORD Finish(const char* pszTag, DWORD dwStatus) {
    LogExit(pszTag, dwStatus);
    return dwStatus;
}

// Session PINs are not offered; other flag bits are ignored. 0 when none is asked for.
DWORD RefuseSessionPin(const char* pszTag, DWORD dwFlags) {
    // The chosen text is also the format string, so each message needs exactly one conversion for
    // dwFlags. With both bits set, the first test decides the message; the status is the same.
    const char* pszMessage = nullptr;
    if ((dwFlags & CARD_AUTHENTICATE_SESSION_PIN) != 0)
        pszMessage = "[CARD_AUTHENTICATE_SESSION_PIN] Not supported. [dwFlags]=[0x%X]";
    else if ((dwFlags & CARD_AUTHENTICATE_GENERATE_SESSION_PIN) != 0)
        pszMessage = "[CARD_AUTHENTICATE_GENERATE_SESSION_PIN] Not supported. [dwFlags]=[0x%X]";
    // Returning 0 logs no exit, because the caller goes on. A refusal has already passed through
    // Finish, so the caller returns it as it is.
    if (pszMessage == nullptr) return 0;
    LogMessage(MD_LOG_ERROR, pszTag, pszMessage, (unsigned)dwFlags);
    return Finish(pszTag, SCARD_E_UNSUPPORTED_FEATURE);
}

}  // namespace

DWORD WINAPI CardAuthenticatePin(PCARD_DATA pCardData, LPWSTR pwszUserId, PBYTE pbPin, DWORD cbPin,
                                 PDWORD pcAttemptsRemaining) {
    const char* tag = "CardAuthenticatePin()";
    // A non-zero entry status is returned unchanged, before any parameter is looked at and without
    // a call to Finish.
    if (DWORD dwStatus = EnterCardCall(tag, pCardData); dwStatus != 0) return dwStatus;
    if (pwszUserId == nullptr) return Refuse(tag, "Invalid parameter [pwszUserId]");
    if (pbPin == nullptr) return Refuse(tag, "Invalid parameter [pbPin]");
    // An empty PIN is turned away here, before the card operation is called.
    if (cbPin == 0) return Refuse(tag, "Invalid parameter [cbPin]");
    if (!IsUserId(pwszUserId)) return Refuse(tag, "Invalid parameter value [pwszUserId]");
    return Finish(tag, CardOSAuthenticatePin(pCardData, pbPin, cbPin, pcAttemptsRemaining));
}

// Names the PIN by number where CardAuthenticatePin takes a user string; both end in
// CardOSAuthenticatePin. The two unnamed parameters are the session PIN outputs, which are never
// written because session PINs are refused.
DWORD WINAPI CardAuthenticateEx(PCARD_DATA pCardData, PIN_ID PinId, DWORD dwFlags, PBYTE pbPinData,
                                DWORD cbPinData, PBYTE*, PDWORD, PDWORD pcAttemptsRemaining) {
    const char* tag = "CardAuthenticateEx()";
    if (DWORD dwStatus = EnterCardCall(tag, pCardData); dwStatus != 0) return dwStatus;
    if (PinId != MD_USER_PIN_ID) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [PinId]:[0x%02X]", (unsigned)PinId);
        return Finish(tag, SCARD_E_INVALID_PARAMETER);
    }
    if (pbPinData == nullptr) return Refuse(tag, "Invalid parameter [pbPinData]");
    // Logged before the session PIN test, so the flags of a refused request are on record too. Of
    // the PIN data, neither bytes nor length are logged.
    LogMessage(MD_LOG_TRACE, tag, "parameter [dwFlags]=[0x%X],[PinId]=[0x%02X]", (unsigned)dwFlags,
               (unsigned)MD_USER_PIN_ID);
    DWORD dwStatus = RefuseSessionPin(tag, dwFlags);
    // RefuseSessionPin has logged the exit already; going through Finish here would log it twice.
    if (dwStatus != 0) return dwStatus;
    return Finish(tag, CardOSAuthenticatePin(pCardData, pbPinData, cbPinData, pcAttemptsRemaining));
}

DWORD WINAPI CardChangeAuthenticator(PCARD_DATA pCardData, LPWSTR pwszUserId,
                                     PBYTE pbCurrentAuthenticator, DWORD cbCurrentAuthenticator,
                                     PBYTE pbNewAuthenticator, DWORD cbNewAuthenticator,
                                     DWORD cRetryCount, DWORD dwFlags, PDWORD pcAttemptsRemaining) {
    const char* tag = "CardChangeAuthenticator()";
    if (DWORD dwStatus = EnterCardCall(tag, pCardData); dwStatus != 0) return dwStatus;
    if (pwszUserId == nullptr) return Refuse(tag, "Invalid parameter [pwszUserId]");
    if (pbCurrentAuthenticator == nullptr)
        return Refuse(tag, "Invalid parameter [pbCurrentAuthenticator]");
    if (pbNewAuthenticator == nullptr) return Refuse(tag, "Invalid parameter [pbNewAuthenticator]");
    // Comes after the null checks, since IsUserId needs a valid pointer.
    if (!IsUserId(pwszUserId)) return Refuse(tag, "Invalid parameter value [pwszUserId]");
    // An equality test, not a bit test: CARD_AUTHENTICATE_PIN_PIN combined with another bit is
    // refused as well.
    if (dwFlags != CARD_AUTHENTICATE_PIN_PIN) return Refuse(tag, "Invalid parameter [dwFlags]");
    // Only 0 is accepted, so a caller cannot ask for a new retry limit along with the PIN change.
    if (cRetryCount != 0) return Refuse(tag, "Invalid parameter [cRetryCount]");
    return Finish(tag,
                  CardOSChangePIN(pCardData, pbCurrentAuthenticator, cbCurrentAuthenticator,
                                  pbNewAuthenticator, cbNewAuthenticator, pcAttemptsRemaining));
}

// The parameters are unnamed in this and the following refusals: no context is examined and no
// output is written, so callers must go by the status alone.
DWORD WINAPI CardGetChallenge(PCARD_DATA, PBYTE*, PDWORD) {
    return RefuseFeatureQuietly("CardGetChallenge()");
}

DWORD WINAPI CardAuthenticateChallenge(PCARD_DATA, PBYTE, DWORD, PDWORD) {
    return RefuseFeatureQuietly("CardAuthenticateChallenge()");
}

// FillVersion4 sets this function's table slot to null, so a host going through the table does not
// reach this refusal.
DWORD WINAPI CardDeauthenticate(PCARD_DATA, LPWSTR, DWORD) {
    return RefuseFeatureQuietly("CardDeauthenticate()");
}

DWORD WINAPI CardGetChallengeEx(PCARD_DATA, PIN_ID, PBYTE*, PDWORD, DWORD) {
    return RefuseFeatureQuietly("CardGetChallengeEx()");
}

// Unlike CardDeauthenticate, this one is entered in the function table, by FillVersion6.
DWORD WINAPI CardDeauthenticateEx(PCARD_DATA, PIN_SET, DWORD) {
    return RefuseFeatureQuietly("CardDeauthenticateEx()");
}

// PIN changes are served by CardChangeAuthenticator only.
DWORD WINAPI CardChangeAuthenticatorEx(PCARD_DATA, DWORD, PIN_ID, PBYTE, DWORD, PIN_ID, PBYTE,
                                       DWORD, DWORD, PDWORD) {
    return RefuseFeatureQuietly("CardChangeAuthenticatorEx()");
}

DWORD WINAPI CardUnblockPin(PCARD_DATA, LPWSTR, PBYTE, DWORD, PBYTE, DWORD, DWORD, DWORD) {
    return RefuseFeatureQuietly("CardUnblockPin()");
}
