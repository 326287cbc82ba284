// In-process virtual readers: a test or the demo attaches a card under a reader name and every
// WinSCard caller in the process sees it beside the real readers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// What a virtual reader talks to. Calls come one at a time per card (the reader serialises).
class CardEndpoint {
  public:
    virtual ~CardEndpoint() = default;
    // The ATR the card answers after power-on or reset.
    virtual std::vector<uint8_t> atr() = 0;
    // One command APDU in, one response APDU (data and SW1 SW2) out.
    virtual std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) = 0;
    // Power cycle: clears the card's security state.
    virtual void reset() = 0;
    // The outermost card transaction of a handle begins or ends (SCardBeginTransaction,
    // SCardEndTransaction, or the handle closed within it). A card that other processes share
    // (a card image) keeps them out meanwhile. Nothing by default; neither throws.
    virtual void begin_transaction() {}
    virtual void end_transaction() {}
};

// Adds a reader (empty when card is null). False when a reader of that name exists already.
bool attach_virtual_reader(const std::string& name, std::shared_ptr<CardEndpoint> card = nullptr);
// Removes the reader; handles to it then fail with SCARD_E_READER_UNAVAILABLE.
void detach_virtual_reader(const std::string& name);
// Puts a card into an existing reader (replacing any card: a swap). Handles connected to the
// previous card then fail with SCARD_W_REMOVED_CARD, and the reader's state counts as changed.
bool insert_virtual_card(const std::string& name, std::shared_ptr<CardEndpoint> card);
// Takes the card out; the reader stays, empty.
bool remove_virtual_card(const std::string& name);
// Removes every virtual reader (test teardown).
void detach_all_virtual_readers();

}  // namespace platform
