// A slot: one reader, its own card library context, and the token while a card is in it.
// Everything below `lock` is used under it; one card transaction at a time per slot.
#pragma once

#include <memory>
#include <string>

#include "cardlib/context.h"
#include "locking.h"
#include "token.h"

namespace vxp11 {

struct Slot {
    Slot(CK_SLOT_ID id, std::string reader, const MutexCallbacks& callbacks);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    const CK_SLOT_ID id;
    const std::string reader;
    Mutex lock;

    sc_context_t* context = nullptr;
    sc_reader_t* scReader = nullptr;
    std::unique_ptr<Token> token;
    uint64_t generations = 0;      // tokens this slot has had
    bool present = false;          // the last look at the reader
    bool reportedPresent = false;  // what C_WaitForSlotEvent reported last

    // Looks at the reader, no card command: true when a card is in it. A token whose card went
    // or was swapped is dropped.
    bool checkPresence();
    // checkPresence, then the token connected and bound once per insertion.
    CK_RV ensureToken();
    // Forgets the token (its sessions become invalid, its login wiped).
    void dropToken();
    // The return value for a card library failure during an operation on the token; drops the
    // token when the card went.
    CK_RV cardFailure(int code);

  private:
    bool attach();
};

}  // namespace vxp11
