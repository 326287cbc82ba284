// Authentication entry points. PIN verification and change are the next step of the work; the
// challenge, unblock and deauthentication entry points are refused for good.
#include "md_entry.h"

// The parameters are unnamed because the refusal neither reads nor writes them; the attempt
// counter behind the last pointer keeps the value the caller gave it.
DWORD WINAPI CardAuthenticatePin(PCARD_DATA, LPWSTR, PBYTE, DWORD, PDWORD) {
    return RefuseFeature("CardAuthenticatePin()");
}

DWORD WINAPI CardAuthenticateEx(PCARD_DATA, PIN_ID, DWORD, PBYTE, DWORD, PBYTE*, PDWORD, PDWORD) {
    return RefuseFeature("CardAuthenticateEx()");
}

DWORD WINAPI CardChangeAuthenticator(PCARD_DATA, LPWSTR, PBYTE, DWORD, PBYTE, DWORD, DWORD, DWORD,
                                     PDWORD) {
    return RefuseFeature("CardChangeAuthenticator()");
}

// The output pointer and length stay unset, so a caller must look at the return code before it
// uses or frees a challenge.
DWORD WINAPI CardGetChallenge(PCARD_DATA, PBYTE*, PDWORD) {
    return RefuseFeatureQuietly("CardGetChallenge()");
}

DWORD WINAPI CardAuthenticateChallenge(PCARD_DATA, PBYTE, DWORD, PDWORD) {
    return RefuseFeatureQuietly("CardAuthenticateChallenge()");
}

DWORD WINAPI CardDeauthenticate(PCARD_DATA, LPWSTR, DWORD) {
    return RefuseFeatureQuietly("CardDeauthenticate()");
}

DWORD WINAPI CardGetChallengeEx(PCARD_DATA, PIN_ID, PBYTE*, PDWORD, DWORD) {
    return RefuseFeatureQuietly("CardGetChallengeEx()");
}

DWORD WINAPI CardDeauthenticateEx(PCARD_DATA, PIN_SET, DWORD) {
    return RefuseFeatureQuietly("CardDeauthenticateEx()");
}

// The caller gets the same code as from CardChangeAuthenticator; only the exit line in the log
// differs, since this one goes through the quiet helper.
DWORD WINAPI CardChangeAuthenticatorEx(PCARD_DATA, DWORD, PIN_ID, PBYTE, DWORD, PIN_ID, PBYTE,
                                       DWORD, DWORD, PDWORD) {
    return RefuseFeatureQuietly("CardChangeAuthenticatorEx()");
}

DWORD WINAPI CardUnblockPin(PCARD_DATA, LPWSTR, PBYTE, DWORD, PBYTE, DWORD, DWORD, DWORD) {
    return RefuseFeatureQuietly("CardUnblockPin()");
}
