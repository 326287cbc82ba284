// APDU exchange and card status on either kind of card handle.
#include <cstring>
#include <string>
#include <vector>

#include "scard/pcsc_api.h"
#include "scard/buffers.h"
#include "scard/guard.h"
#include "scard/handles.h"
#include "scard/virtual_reader_ops.h"

namespace {

using platform::scard::CardEntry;

// Expects pointers already checked by SCardTransmit. If the protocol is wrong or the exchange
// fails, *receive_length keeps the caller's value.
LONG transmit_virtual(const CardEntry& card, LPCSCARD_IO_REQUEST send_pci, LPCBYTE send,
                      DWORD send_length, LPBYTE receive, LPDWORD receive_length) {
    if (send_pci->dwProtocol != SCARD_PROTOCOL_T1) return SCARD_E_PROTO_MISMATCH;
    platform::Secret answer;
    const LONG rv = platform::vreader::transmit(*card.virtual_card, send, send_length, &answer);
    if (rv != SCARD_S_SUCCESS) return rv;
    const DWORD size = static_cast<DWORD>(answer.size());
    // The caller's capacity must be read before the next line replaces it with the answer's size.
    // With room for 256 bytes and an answer of 258, *receive_length becomes 258, nothing is copied
    // and SCARD_E_INSUFFICIENT_BUFFER comes back.
    const DWORD capacity = *receive_length;
    *receive_length = size;
    if (size > capacity) return SCARD_E_INSUFFICIENT_BUFFER;
    memcpy(receive, answer.data(), size);
    return SCARD_S_SUCCESS;
}

// Collects what SCardStatusA reports, so that sizing and delivery are the same for both kinds of
// card.
struct StatusFacts {
    std::string reader;
    DWORD state = SCARD_UNKNOWN;
    DWORD protocol = SCARD_PROTOCOL_UNDEFINED;
    std::vector<BYTE> atr;
};

LONG card_status(const CardEntry& card, StatusFacts* facts) {
    if (card.virtual_card) {
        // State and protocol are constants here because virtual connections accept T=1 only.
        // vreader::status then supplies the name and ATR, or fails if the card was removed or
        // reset by another handle; SCardStatusA drops these facts on failure.
        facts->state = SCARD_SPECIFIC;
        facts->protocol = SCARD_PROTOCOL_T1;
        return platform::vreader::status(*card.virtual_card, &facts->reader, &facts->atr);
    }
    platform::pcsc::CardStatus status;
    const LONG rv = platform::pcsc::status(card.pcsc, &status);
    if (rv != SCARD_S_SUCCESS) return rv;
    facts->reader = status.reader;
    facts->state = status.state;
    facts->protocol = status.protocol;
    facts->atr = status.atr;
    return SCARD_S_SUCCESS;
}

}  // namespace

extern "C" LONG WINAPI SCardTransmit(SCARDHANDLE hCard, LPCSCARD_IO_REQUEST pioSendPci,
                                     LPCBYTE pbSendBuffer, DWORD cbSendLength, LPSCARD_IO_REQUEST,
                                     LPBYTE pbRecvBuffer, LPDWORD pcbRecvLength) {
    return platform::scard::guarded([&]() -> LONG {
        // These checks come before the handle lookup, so a bad argument is reported even when the
        // handle is bad too. Both branches below dereference pioSendPci and pcbRecvLength without
        // testing them again. The receive PCI is unnamed because it is ignored.
        if (pioSendPci == nullptr || pbSendBuffer == nullptr || cbSendLength == 0 ||
            pbRecvBuffer == nullptr || pcbRecvLength == nullptr) {
            return SCARD_E_INVALID_PARAMETER;
        }
        const std::optional<CardEntry> card = platform::scard::find_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        if (card->virtual_card) {
            return transmit_virtual(*card, pioSendPci, pbSendBuffer, cbSendLength, pbRecvBuffer,
                                    pcbRecvLength);
        }
        // The wrapper works on a uint32_t, so the length goes in and out through a local. It is
        // copied back whatever the result, which lets the caller see the length reported along
        // with an error.
        uint32_t length = *pcbRecvLength;
        const LONG rv = platform::pcsc::transmit(card->pcsc, pioSendPci->dwProtocol, pbSendBuffer,
                                                 cbSendLength, pbRecvBuffer, &length);
        *pcbRecvLength = length;
        return rv;
    });
}

// The reader name comes back as a multi-string, as on Windows. Sizes are checked for both
// buffers before anything is written, so a short ATR buffer cannot leak an allocated name.
extern "C" LONG WINAPI SCardStatusA(SCARDHANDLE hCard, LPSTR mszReaderNames, LPDWORD pcchReaderLen,
                                    LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr,
                                    LPDWORD pcbAtrLen) {
    return platform::scard::guarded([&]() -> LONG {
        const std::optional<CardEntry> card = platform::scard::find_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        StatusFacts facts;
        if (LONG rv = card_status(*card, &facts); rv != SCARD_S_SUCCESS) return rv;
        std::string names = facts.reader;
        // One terminator ends the name and the second ends the list: a reader called "AB" gives
        // four characters, and names_size counts both terminators.
        names.append(2, '\0');
        const DWORD names_size = static_cast<DWORD>(names.size());
        const DWORD atr_size = static_cast<DWORD>(facts.atr.size());
        // A null length pointer means the caller doesn't want that item, so it counts as fitting
        // and is skipped at delivery.
        const LONG names_room =
            pcchReaderLen ? platform::scard::room_for(names_size, mszReaderNames, pcchReaderLen)
                          : SCARD_S_SUCCESS;
        const LONG atr_room =
            pcbAtrLen ? platform::scard::room_for(atr_size, pbAtr, pcbAtrLen) : SCARD_S_SUCCESS;
        // An invalid argument for either buffer wins over a short one, and neither length is
        // updated here.
        if (names_room == SCARD_E_INVALID_PARAMETER || atr_room == SCARD_E_INVALID_PARAMETER) {
            return SCARD_E_INVALID_PARAMETER;
        }
        // Both needed sizes are reported even if only one buffer is short, so a single retry can
        // size both correctly.
        if (names_room != SCARD_S_SUCCESS || atr_room != SCARD_S_SUCCESS) {
            if (pcchReaderLen != nullptr) *pcchReaderLen = names_size;
            if (pcbAtrLen != nullptr) *pcbAtrLen = atr_size;
            return SCARD_E_INSUFFICIENT_BUFFER;
        }
        if (pcchReaderLen != nullptr) {
            const LONG rv =
                platform::scard::deliver(names.data(), names_size, mszReaderNames, pcchReaderLen);
            if (rv != SCARD_S_SUCCESS) return rv;
        }
        if (pcbAtrLen != nullptr) {
            const LONG rv = platform::scard::deliver(facts.atr.data(), atr_size, pbAtr, pcbAtrLen);
            if (rv != SCARD_S_SUCCESS) return rv;  // only an allocation failure gets here
        }
        // Written last, so the state and protocol outputs stay untouched on every error return
        // above.
        if (pdwState != nullptr) *pdwState = facts.state;
        if (pdwProtocol != nullptr) *pdwProtocol = facts.protocol;
        return SCARD_S_SUCCESS;
    });
}
