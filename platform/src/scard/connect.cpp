// Connecting to a card: a virtual reader by that name wins, otherwise pcsclite is asked.
#include "scard/pcsc_api.h"
#include "scard/guard.h"
#include "scard/handles.h"
#include "scard/virtual_reader_ops.h"

namespace {

using platform::scard::CardEntry;
using platform::scard::ContextEntry;

// Opens, reopens and closes cards through one of two backends, the virtual readers or pcsclite.
// open_card picks the backend by reader name and fills a CardEntry, which SCardConnectA then
// registers to obtain the handle its caller sees. Later calls look the entry up by that handle and
// go by whether virtual_card is set, so a card stays with the backend that opened it.
LONG open_card(const ContextEntry& context, const std::string& reader, DWORD share, DWORD protocols,
               CardEntry* card, DWORD* active) {
    if (platform::vreader::is_reader(reader)) {
        *active = SCARD_PROTOCOL_T1;
        return platform::vreader::connect(reader, share, protocols, &card->virtual_card);
    }
    // A context set up without pcsclite can reach only virtual readers, so any other name is
    // unknown to it.
    if (!context.has_pcsc) return SCARD_E_UNKNOWN_READER;
    // The backend writes a uint32_t, so the result passes through a local of that type rather than
    // through the caller's DWORD pointer.
    uint32_t real_active = 0;
    const LONG rv =
        platform::pcsc::connect(context.pcsc, reader, share, protocols, &card->pcsc, &real_active);
    *active = real_active;
    return rv;
}

// Undoes open_card for an entry that got no handle. The backend's result is dropped, since the
// caller already has an error to return.
void close_card(const CardEntry& card, DWORD disposition) {
    if (card.virtual_card) {
        platform::vreader::disconnect(*card.virtual_card, disposition);
    } else {
        platform::pcsc::disconnect(card.pcsc, disposition);
    }
}

}  // namespace

extern "C" LONG WINAPI SCardConnectA(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,
                                     DWORD dwPreferredProtocols, LPSCARDHANDLE phCard,
                                     LPDWORD pdwActiveProtocol) {
    return platform::scard::guarded([&]() -> LONG {
        if (szReader == nullptr || phCard == nullptr) return SCARD_E_INVALID_PARAMETER;
        const std::optional<ContextEntry> context = platform::scard::find_context(hContext);
        if (!context) return SCARD_E_INVALID_HANDLE;
        CardEntry card;
        // Ties the card to its context, so it has to be set before add_card.
        card.context = hContext;
        DWORD active = SCARD_PROTOCOL_UNDEFINED;
        const LONG rv =
            open_card(*context, szReader, dwShareMode, dwPreferredProtocols, &card, &active);
        // Failures leave *phCard and *pdwActiveProtocol unwritten; both are set only once the
        // handle exists.
        if (rv != SCARD_S_SUCCESS) return rv;
        const SCARDHANDLE handle = platform::scard::add_card(card);
        if (handle == 0) {  // the context was released meanwhile
            // No handle refers to this connection, so nobody else could close it later; the card
            // itself is left as it is.
            close_card(card, SCARD_LEAVE_CARD);
            return SCARD_E_INVALID_HANDLE;
        }
        *phCard = handle;
        if (pdwActiveProtocol != nullptr) *pdwActiveProtocol = active;
        return SCARD_S_SUCCESS;
    });
}

extern "C" LONG WINAPI SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode,
                                      DWORD dwPreferredProtocols, DWORD dwInitialization,
                                      LPDWORD pdwActiveProtocol) {
    return platform::scard::guarded([&]() -> LONG {
        const std::optional<CardEntry> card = platform::scard::find_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        // Virtual cards report T1 here just as in open_card; only the pcsclite branch replaces it.
        DWORD active = SCARD_PROTOCOL_T1;
        LONG rv;
        if (card->virtual_card) {
            rv = platform::vreader::reconnect(*card->virtual_card, dwShareMode,
                                              dwPreferredProtocols, dwInitialization);
        } else {
            uint32_t real_active = 0;
            rv = platform::pcsc::reconnect(card->pcsc, dwShareMode, dwPreferredProtocols,
                                           dwInitialization, &real_active);
            active = real_active;
        }
        if (rv == SCARD_S_SUCCESS && pdwActiveProtocol != nullptr) *pdwActiveProtocol = active;
        return rv;
    });
}

extern "C" LONG WINAPI SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
    return platform::scard::guarded([&]() -> LONG {
        // A bad disposition leaves the handle open, as it does on Windows.
        if (dwDisposition > SCARD_EJECT_CARD) {
            // The handle is looked up first so that an unknown one is still reported as such, even
            // with a bad disposition.
            return platform::scard::find_card(hCard) ? SCARD_E_INVALID_VALUE
                                                     : SCARD_E_INVALID_HANDLE;
        }
        // Taking the entry out before disconnecting means a second call with the same handle finds
        // nothing and gets SCARD_E_INVALID_HANDLE. It also means a failed disconnect cannot be
        // retried through this handle.
        const std::optional<CardEntry> card = platform::scard::remove_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        if (card->virtual_card)
            return platform::vreader::disconnect(*card->virtual_card, dwDisposition);
        const LONG rv = platform::pcsc::disconnect(card->pcsc, dwDisposition);
        // The handle is gone from the table either way; a card pulled out is no failure.
        return rv == SCARD_W_REMOVED_CARD ? SCARD_S_SUCCESS : rv;
    });
}
