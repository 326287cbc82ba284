// Transactions: exclusive use of a card across several commands.
#include "scard/pcsc_api.h"
#include "scard/guard.h"
#include "scard/handles.h"
#include "scard/virtual_reader_ops.h"

// On a virtual reader this blocks while another handle owns the transaction, and calls by the same
// handle nest: two begins need two ends before others get in.
extern "C" LONG WINAPI SCardBeginTransaction(SCARDHANDLE hCard) {
    return platform::scard::guarded([&]() -> LONG {
        const std::optional<platform::scard::CardEntry> card = platform::scard::find_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        if (card->virtual_card) return platform::vreader::begin_transaction(*card->virtual_card);
        return platform::pcsc::begin_transaction(card->pcsc);
    });
}

extern "C" LONG WINAPI SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition) {
    return platform::scard::guarded([&]() -> LONG {
        const std::optional<platform::scard::CardEntry> card = platform::scard::find_card(hCard);
        if (!card) return SCARD_E_INVALID_HANDLE;
        if (card->virtual_card) {
            // For a reset or unpower disposition the card is reset before the transaction is
            // released, so the other handles find SCARD_W_RESET_CARD. A handle that doesn't own
            // the transaction gets SCARD_E_NOT_TRANSACTED.
            return platform::vreader::end_transaction(*card->virtual_card, dwDisposition);
        }
        return platform::pcsc::end_transaction(card->pcsc, dwDisposition);
    });
}
