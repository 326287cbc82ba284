#include "slot.h"

#include <cstring>

#include "cardlib/errors.h"
#include "errors.h"

namespace vxp11 {

Slot::Slot(CK_SLOT_ID slotId, std::string readerName, const MutexCallbacks& callbacks)
    : id(slotId), reader(std::move(readerName)), lock(callbacks) {}

Slot::~Slot() {
    token.reset();
    if (context) sc_release_context(context);
}

// The slot's own context, with the reader found by name; made again when the reader had gone.
bool Slot::attach() {
    if (context && scReader) return true;
    if (context) {
        sc_release_context(context);
        context = nullptr;
    }
    if (sc_establish_context(&context, "vaultix-pkcs11") < 0) {
        context = nullptr;
        return false;
    }
    for (int i = 0; i < context->reader_count; ++i)
        if (reader == context->reader[i]->name) scReader = context->reader[i];
    return scReader != nullptr;
}

bool Slot::checkPresence() {
    if (!attach()) {
        dropToken();
        present = false;
        return false;
    }
    const int r = sc_detect_card_presence(scReader, 0);
    if (r <= 0) {
        dropToken();
        if (r < 0) scReader = nullptr;  // the reader went: look for it again next time
        present = false;
        return false;
    }
    if ((r & SC_DETECT_CARD_CHANGED) && token) dropToken();
    present = true;
    return true;
}

CK_RV Slot::ensureToken() {
    if (!checkPresence()) return CKR_TOKEN_NOT_PRESENT;
    if (token) return CKR_OK;
    std::unique_ptr<Token> t;
    const int r = openToken(scReader, t);
    if (r < 0)
        return r == SC_ERROR_CARD_NOT_PRESENT || cardGone(r) ? CKR_TOKEN_NOT_PRESENT
                                                             : ckrFromCard(r);
    // Our own connect may show as a change of the reader's state: take it in now.
    sc_detect_card_presence(scReader, 0);
    t->generation = ++generations;
    token = std::move(t);
    return CKR_OK;
}

void Slot::dropToken() {
    token.reset();
}

CK_RV Slot::cardFailure(int code) {
    if (cardGone(code)) {
        dropToken();
        present = false;
    }
    return ckrFromCard(code);
}

}  // namespace vxp11
