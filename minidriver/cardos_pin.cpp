// CardOS PIN commands: VERIFY and CHANGE REFERENCE DATA for the user PIN.
#include "cardos.h"
#include "cardos_apdu.h"
#include "md_card_data.h"
#include "md_log.h"

namespace {

// Limits checked before the card is contacted, for the current and the new PIN alike. A length
// outside them is reported as a wrong PIN but uses up no attempt on the card.
constexpr DWORD kMinPin = 4;
constexpr DWORD kMaxPin = 16;
constexpr DWORD kMaxPadded = 255;  // one byte of Lc
constexpr BYTE kLocalPin = 0x80;   // p2 bit: the PIN belongs to the selected directory

bool PinLengthOk(DWORD cbPin) {
    return cbPin >= kMinPin && cbPin <= kMaxPin;
}

bool NeedsPadding(const MD_PIN& pin) {
    return (pin.dwPinFlags & MD_PIN_FLAG_NEEDS_PADDING) != 0;
}

// Decides two things that belong together: whether SelectPinFolder selects a directory and whether
// PinP2 sets the local bit.
bool HasPath(const MD_PIN& pin) {
    return pin.pbPath != nullptr && pin.cbPath != 0;
}

// A PIN that does not fit its padded length cannot be sent.
bool FitsPadding(const MD_PIN& pin, DWORD cbPin) {
    // Guards BuildPinCommand: the fill length dwPinMaxLength - cbPin cannot wrap, and the padded
    // length fits the one byte of Lc. For entries without padding dwPinMaxLength is not looked at.
    return !NeedsPadding(pin) || (cbPin <= pin.dwPinMaxLength && pin.dwPinMaxLength <= kMaxPadded);
}

// The user PIN entry of the record, or null.
const MD_PIN* UserPin(PCARD_DATA pCardData) {
    // Stays negative unless GetPinIndex stores an index, which is how a missing user PIN becomes
    // null.
    int iIndex = -1;
    if (MdCardData(pCardData) == nullptr) return nullptr;
    GetPinIndex(pCardData, MD_USER_PIN_ID, &iIndex);
    return iIndex < 0 ? nullptr : &MdCardData(pCardData)->aPins[iIndex];
}

// VERIFY (00 20 00 p2) or CHANGE REFERENCE DATA (00 24 01 p2) with the PIN, padded with the
// pad byte up to maxLength when the PIN entry asks for it.
void BuildPinCommand(CommandApdu& cmd, const MD_PIN& pin, const BYTE* pbPin, DWORD cbPin) {
    // Expects lengths that passed FitsPadding. With a maximum of 8, a 6-digit PIN goes out as Lc
    // 08, the six digits and two pad bytes; without padding it is Lc 06 and the digits. Verifying
    // and changing must both use this form, or the stored PIN would not match later.
    if (NeedsPadding(pin)) {
        cmd.Put((BYTE)pin.dwPinMaxLength);
        cmd.Put(pbPin, cbPin);
        cmd.PutFill(pin.bPadChar, pin.dwPinMaxLength - cbPin);
    } else {
        cmd.Put((BYTE)cbPin);
        cmd.Put(pbPin, cbPin);
    }
}

BYTE PinP2(const MD_PIN& pin) {
    // Reference 01 becomes 81 for a PIN with a path and stays 01 without one.
    return HasPath(pin) ? (BYTE)(pin.bPinRef | kLocalPin) : pin.bPinRef;
}

// Status words of VERIFY other than 90 00: 69 83 is a blocked PIN, everything else a wrong one;
// 63 Cx tells the attempts left.
DWORD MapVerifyStatus(WORD sw, PDWORD pcAttemptsRemaining) {
    // The attempts value is left as the caller set it, which is -1 for unknown and not 0.
    if (sw == 0x6983) return SCARD_W_CHV_BLOCKED;
    // 63 C2 masks to 63 C0, and its low nibble gives 2 attempts left. For other status words the
    // count is not touched.
    if ((sw & 0xFFF0) == 0x63C0 && pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = sw & 0x0F;
    return SCARD_W_WRONG_CHV;
}

// Selects the folder the PIN is local to; a PIN without a path lives in the current one.
DWORD SelectPinFolder(PCARD_DATA pCardData, const MD_PIN& pin, const char* tag) {
    if (!HasPath(pin)) return SCARD_S_SUCCESS;
    DWORD dwSelect = CardOSSelectFile(pCardData->hScard, pin.cbPath, pin.pbPath);
    // The exit line is logged here because both callers return at once on a failure.
    if (dwSelect != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile() returned [0x%X]", (unsigned)dwSelect);
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    }
    return dwSelect;
}

}  // namespace

// Validates the arguments, selects the PIN's folder, sends one VERIFY and turns its status into a
// smart card error code. CardOSChangePIN calls it twice, for the old PIN and for the new one.
DWORD CardOSAuthenticatePin(PCARD_DATA pCardData, const BYTE* pbPin, DWORD cbPin,
                            PDWORD pcAttemptsRemaining) {
    const char* tag = "CardOSAuthenticatePin";
    LogEnter(tag);
    DWORD dwResult = SCARD_S_SUCCESS;
    const MD_PIN* pin = nullptr;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [hScard]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbPin == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbPin]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (!PinLengthOk(cbPin)) {
        // Returned before the attempts count is initialised, so *pcAttemptsRemaining keeps the
        // caller's value on this and the other early exits.
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        dwResult = SCARD_W_WRONG_CHV;
    } else if ((pin = UserPin(pCardData)) == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Error getting pin index...");
        dwResult = SCARD_E_UNEXPECTED;
    } else if (!FitsPadding(*pin, cbPin)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        dwResult = SCARD_W_WRONG_CHV;
    }
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return dwResult;
    }

    if (!HasPath(*pin)) LogMessage(MD_LOG_ERROR, tag, "No Path specified: search pin in MF");
    // -1 stands for unknown. It remains after success, after a transport error and after a status
    // without a counter.
    if (pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = (DWORD)-1;
    // Has to come before VERIFY, because the local bit in P2 refers to the directory selected at
    // that moment.
    if (DWORD dwSelect = SelectPinFolder(pCardData, *pin, tag); dwSelect != SCARD_S_SUCCESS)
        return dwSelect;

    CommandApdu cmd(0x00, 0x20, 0x00, PinP2(*pin));
    BuildPinCommand(cmd, *pin, pbPin, cbPin);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    LONG lSend = Transmit(pCardData->hScard, cmd, rsp);
    if (lSend != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "SCardTransmit errorcode: [0x%02X]", (unsigned)lSend);
        dwResult = (DWORD)lSend;
    } else if (rsp.Status() != SW_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "SCardTransmit Failed: [0x%02X][0x%02X]", rsp.Sw1(),
                   rsp.Sw2());
        // Only a status word from the card is mapped to a PIN result; a failed transmission keeps
        // its own code, so it is not mistaken for a wrong PIN.
        dwResult = MapVerifyStatus(rsp.Status(), pcAttemptsRemaining);
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    return dwResult;
}

// Runs three steps on the card: VERIFY with the current PIN, CHANGE REFERENCE DATA with the new
// one, then VERIFY with the new one. Each step runs only if the one before succeeded.
DWORD CardOSChangePIN(PCARD_DATA pCardData, const BYTE* pbCurrentAuthenticator,
                      DWORD cbCurrentAuthenticator, const BYTE* pbNewAuthenticator,
                      DWORD cbNewAuthenticator, PDWORD pcAttemptsRemaining) {
    const char* tag = "CardOSChangePIN";
    LogMessage(MD_LOG_TRACE, tag, "Enter API...");
    DWORD dwResult = SCARD_S_SUCCESS;
    const MD_PIN* pin = nullptr;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pCardData->hScard]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbCurrentAuthenticator == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbCurrentAuthenticator]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbNewAuthenticator == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbNewAuthenticator]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (!PinLengthOk(cbCurrentAuthenticator) || !PinLengthOk(cbNewAuthenticator)) {
        // Covers both PINs, although the log text names the current one.
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbCurrentAuthenticator]");
        dwResult = SCARD_W_WRONG_CHV;
    } else if ((pin = UserPin(pCardData)) == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Error getting pin index...");
        dwResult = SCARD_E_UNEXPECTED;
    } else if (!FitsPadding(*pin, cbCurrentAuthenticator) ||
               !FitsPadding(*pin, cbNewAuthenticator)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        dwResult = SCARD_W_WRONG_CHV;
    }
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return dwResult;
    }

    if (!HasPath(*pin)) LogMessage(MD_LOG_ERROR, tag, "No Path specified: search pin in MF");
    if (pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = (DWORD)-1;

    LogMessage(MD_LOG_TRACE, tag, "VERIFY PIN...");
    // The change command below carries the new PIN alone, so the current PIN is proven by this
    // separate VERIFY. A wrong one costs an attempt on the card and ends the change here, with the
    // count filled in if the card reports it.
    dwResult = CardOSAuthenticatePin(pCardData, pbCurrentAuthenticator, cbCurrentAuthenticator,
                                     pcAttemptsRemaining);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSAuthenticatePin errorcode: [0x%02X][%d]",
                   (unsigned)dwResult,
                   pcAttemptsRemaining != nullptr ? (int)*pcAttemptsRemaining : -1);
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return dwResult;
    }
    // Selects the folder again so that P2 of the change command refers to the PIN's own directory,
    // whatever the preceding call left selected.
    if (DWORD dwSelect = SelectPinFolder(pCardData, *pin, tag); dwSelect != SCARD_S_SUCCESS)
        return dwSelect;

    // P1 is 01 because the data field holds the new PIN without the old one in front.
    CommandApdu cmd(0x00, 0x24, 0x01, PinP2(*pin));
    BuildPinCommand(cmd, *pin, pbNewAuthenticator, cbNewAuthenticator);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    LONG lSend = Transmit(pCardData->hScard, cmd, rsp);
    if (lSend != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "SCardTransmit errorcode: [0x%02X]", (unsigned)lSend);
        dwResult = (DWORD)lSend;
    } else if (rsp.Status() != SW_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "Get Response Failed: [0x%02X][0x%02X]", rsp.Sw1(),
                   rsp.Sw2());
        // A refused change is not passed through MapVerifyStatus, since its status concerns the
        // new value and not a wrong PIN. The attempts count stays as the successful VERIFY left
        // it, at -1.
        dwResult = SCARD_E_UNEXPECTED;
    } else {
        // Confirms that the card now accepts the new PIN, and its result becomes the result of the
        // whole call. An error from here therefore comes after the card has already reported the
        // change as done.
        dwResult = CardOSAuthenticatePin(pCardData, pbNewAuthenticator, cbNewAuthenticator,
                                         pcAttemptsRemaining);
        if (dwResult != SCARD_S_SUCCESS)
            LogMessage(MD_LOG_ERROR, tag, "CardOSAuthenticatePin errorcode: [0x%02X]",
                       (unsigned)dwResult);
        else
            LogMessage(MD_LOG_TRACE, tag, "Changed PIN...");
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    return dwResult;
}
