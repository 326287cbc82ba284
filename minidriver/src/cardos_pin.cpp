// CardOS PIN commands: VERIFY and CHANGE REFERENCE DATA for the user PIN.
#include "cardos.h"
#include "cardos_apdu.h"
#include "md_card_data.h"
#include "md_log.h"

namespace {

constexpr DWORD kMinPin = 4;
constexpr DWORD kMaxPin = 16;
constexpr DWORD kMaxPadded = 255;  // one byte of Lc
constexpr BYTE kLocalPin = 0x80;   // p2 bit: the PIN belongs to the selected directory

// Bounds on the PIN as entered, before padding. Checking them ahead of any card command means a
// PIN of impossible length does not use up an attempt.
bool PinLengthOk(DWORD cbPin) {
    return cbPin >= kMinPin && cbPin <= kMaxPin;
}

bool NeedsPadding(const MD_PIN& pin) {
    return (pin.dwPinFlags & MD_PIN_FLAG_NEEDS_PADDING) != 0;
}

bool HasPath(const MD_PIN& pin) {
    return pin.pbPath != nullptr && pin.cbPath != 0;
}

// A PIN that does not fit its padded length cannot be sent.
bool FitsPadding(const MD_PIN& pin, DWORD cbPin) {
    // Callers must check this before BuildPinCommand, which subtracts cbPin from dwPinMaxLength
    // and writes dwPinMaxLength as the single Lc byte. Without padding the limit of PinLengthOk is
    // enough.
    return !NeedsPadding(pin) || (cbPin <= pin.dwPinMaxLength && pin.dwPinMaxLength <= kMaxPadded);
}

// The user PIN entry of the record, or null after one error line saying why.
const MD_PIN* UserPin(PCARD_DATA pCardData, const char* tag) {
    // The index alone decides: if GetPinIndex leaves it at -1, or there is no record to search,
    // the entry counts as missing.
    int iIndex = -1;
    if (MdCardData(pCardData) != nullptr) GetPinIndex(pCardData, MD_USER_PIN_ID, &iIndex);
    if (iIndex >= 0) return &MdCardData(pCardData)->aPins[iIndex];
    if (MdCardData(pCardData) != nullptr && MdCardData(pCardData)->bNoUserPin)
        LogMessage(MD_LOG_ERROR, tag, "No user PIN: the AODF lists only unblocking or SO PINs");
    else
        LogMessage(MD_LOG_ERROR, tag, "Error getting pin index...");
    return nullptr;
}

// VERIFY (00 20 00 p2) or CHANGE REFERENCE DATA (00 24 01 p2) with the PIN, padded with the
// pad byte up to maxLength when the PIN entry asks for it.
void BuildPinCommand(CommandApdu& cmd, const MD_PIN& pin, const BYTE* pbPin, DWORD cbPin) {
    // Lc covers the padding too. A 6-digit PIN with a maximum length of 8 becomes 08, the six PIN
    // bytes and two pad bytes; unpadded it is 06 and the six bytes.
    if (NeedsPadding(pin)) {
        cmd.Put((BYTE)pin.dwPinMaxLength);
        cmd.Put(pbPin, cbPin);
        cmd.PutFill(pin.bPadChar, pin.dwPinMaxLength - cbPin);
    } else {
        cmd.Put((BYTE)cbPin);
        cmd.Put(pbPin, cbPin);
    }
}

// A reference of 01 becomes 81 when the PIN has a path and stays 01 otherwise. SelectPinFolder
// uses the same HasPath test, so the local bit is set exactly when a folder is selected first.
BYTE PinP2(const MD_PIN& pin) {
    return HasPath(pin) ? (BYTE)(pin.bPinRef | kLocalPin) : pin.bPinRef;
}

// VERIFY refused: 69 83 is a blocked PIN, every other status a wrong one.
const StatusRule kVerifyStatus[] = {{0x6983, 0xFFFF, (DWORD)SCARD_W_CHV_BLOCKED, nullptr}};

// 63 Cx of a refused VERIFY tells the attempts left.
void NoteAttemptsLeft(WORD sw, PDWORD pcAttemptsRemaining) {
    // The low four bits are the counter: 63 C2 stores 2. Any other status leaves the caller's
    // value untouched.
    if ((sw & 0xFFF0) == 0x63C0 && pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = sw & 0x0F;
}

// Selects the folder the PIN is local to; a PIN without a path lives in the current one.
DWORD SelectPinFolder(PCARD_DATA pCardData, const MD_PIN& pin, const char* tag) {
    if (!HasPath(pin)) return SCARD_S_SUCCESS;
    DWORD dwSelect = CardOSSelectFile(pCardData->hScard, pin.cbPath, pin.pbPath);
    if (dwSelect != SCARD_S_SUCCESS)
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile() returned [0x%X]", (unsigned)dwSelect);
    return dwSelect;
}

}  // namespace

// Checks the PIN against the length rules and the PIN entry, selects the PIN's folder and sends
// VERIFY. Returns before the folder selection happen without any card command, including those
// that report SCARD_W_WRONG_CHV for a bad length.
DWORD CardOSAuthenticatePin(PCARD_DATA pCardData, const BYTE* pbPin, DWORD cbPin,
                            PDWORD pcAttemptsRemaining) {
    const char* tag = "CardOSAuthenticatePin";
    CommandScope scope(tag, CommandScope::Entry::Identified);
    const MD_PIN* pin = nullptr;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbPin == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbPin]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (!PinLengthOk(cbPin)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        return SCARD_W_WRONG_CHV;
    }
    if ((pin = UserPin(pCardData, tag)) == nullptr) return SCARD_E_UNEXPECTED;
    if (!FitsPadding(*pin, cbPin)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        return SCARD_W_WRONG_CHV;
    }

    if (!HasPath(*pin)) LogMessage(MD_LOG_ERROR, tag, "No Path specified: search pin in MF");
    // Stands for an unknown count. It is set ahead of the selection so that a failure there, or a
    // refusal without a counter such as 69 83, does not leave an old number with the caller.
    if (pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = (DWORD)-1;
    // The local bit in P2 refers to the directory selected at that moment, so the folder has to be
    // current before VERIFY.
    if (DWORD dwSelect = SelectPinFolder(pCardData, *pin, tag); dwSelect != SCARD_S_SUCCESS)
        return dwSelect;

    CommandApdu cmd(0x00, 0x20, 0x00, PinP2(*pin));
    BuildPinCommand(cmd, *pin, pbPin, cbPin);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    DWORD dwResult =
        SendCommand(pCardData->hScard, cmd, rsp,
                    {.pszTag = tag, .rules = kVerifyStatus, .dwRefused = (DWORD)SCARD_W_WRONG_CHV});
    // After a failed transmission the response is empty and its status reads as 0, so the count
    // stays unknown.
    if (dwResult != SCARD_S_SUCCESS) NoteAttemptsLeft(rsp.Status(), pcAttemptsRemaining);
    return dwResult;
}

// Verifies the current PIN, replaces it, then verifies the new one. Both PINs pass the length and
// padding checks first, so an unusable new PIN is turned down before the old one is presented to
// the card.
DWORD CardOSChangePIN(PCARD_DATA pCardData, const BYTE* pbCurrentAuthenticator,
                      DWORD cbCurrentAuthenticator, const BYTE* pbNewAuthenticator,
                      DWORD cbNewAuthenticator, PDWORD pcAttemptsRemaining) {
    const char* tag = "CardOSChangePIN";
    CommandScope scope(tag, CommandScope::Entry::Plain);
    const MD_PIN* pin = nullptr;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pCardData->hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbCurrentAuthenticator == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbCurrentAuthenticator]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbNewAuthenticator == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbNewAuthenticator]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (!PinLengthOk(cbCurrentAuthenticator) || !PinLengthOk(cbNewAuthenticator)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbCurrentAuthenticator]");
        return SCARD_W_WRONG_CHV;
    }
    if ((pin = UserPin(pCardData, tag)) == nullptr) return SCARD_E_UNEXPECTED;
    if (!FitsPadding(*pin, cbCurrentAuthenticator) || !FitsPadding(*pin, cbNewAuthenticator)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter length[cbPin]");
        return SCARD_W_WRONG_CHV;
    }

    if (!HasPath(*pin)) LogMessage(MD_LOG_ERROR, tag, "No Path specified: search pin in MF");
    if (pcAttemptsRemaining != nullptr) *pcAttemptsRemaining = (DWORD)-1;

    LogMessage(MD_LOG_TRACE, tag, "VERIFY PIN...");
    // This call uses up an attempt if the current PIN is wrong, and it fills in the count that the
    // error line below reports.
    DWORD dwResult = CardOSAuthenticatePin(pCardData, pbCurrentAuthenticator,
                                           cbCurrentAuthenticator, pcAttemptsRemaining);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSAuthenticatePin errorcode: [0x%02X][%d]",
                   (unsigned)dwResult,
                   pcAttemptsRemaining != nullptr ? (int)*pcAttemptsRemaining : -1);
        return dwResult;
    }
    // Selects the folder again, so that CHANGE REFERENCE DATA does not depend on what the
    // verification left selected.
    if (DWORD dwSelect = SelectPinFolder(pCardData, *pin, tag); dwSelect != SCARD_S_SUCCESS)
        return dwSelect;

    // P1 01 means the command carries the new PIN alone. The card learns nothing of the old one
    // here, which is why the verification has to come first.
    CommandApdu cmd(0x00, 0x24, 0x01, PinP2(*pin));
    BuildPinCommand(cmd, *pin, pbNewAuthenticator, cbNewAuthenticator);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    // No rules are given, so any refusal comes back as SCARD_E_UNEXPECTED rather than as a wrong
    // PIN.
    dwResult = SendCommand(pCardData->hScard, cmd, rsp,
                           {.pszTag = tag, .pszRefused = "Get Response Failed"});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;

    // The card has already accepted the change at this point. An error from this second
    // verification is returned to the caller, but the old PIN is not restored.
    dwResult = CardOSAuthenticatePin(pCardData, pbNewAuthenticator, cbNewAuthenticator,
                                     pcAttemptsRemaining);
    if (dwResult != SCARD_S_SUCCESS)
        LogMessage(MD_LOG_ERROR, tag, "CardOSAuthenticatePin errorcode: [0x%02X]",
                   (unsigned)dwResult);
    else
        LogMessage(MD_LOG_TRACE, tag, "Changed PIN...");
    return dwResult;
}
