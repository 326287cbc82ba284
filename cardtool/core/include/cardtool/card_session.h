// The card session: one library context, the card connected in the chosen reader, its PKCS#15
// binding and its user PIN object. The main window (or vaultix) owns one; dialogs borrow the
// binding for one modal run. Every member is null when it is not held.
#pragma once

#include <string>
#include <vector>

#include "cardlib/card.h"
#include "cardlib/context.h"
#include "cardlib/pkcs15.h"
#include "cardtool/card_listing.h"
#include "cardtool/output.h"

namespace cardtool {

// The reader list as the reader combo box shows it.
struct ReaderList {
    int code = 0;                      // the context's result; negative: no context
    std::vector<std::string> entries;  // "Error %d", "No readers found", or the reader names
    int current = 0;                   // the entry to select
    bool connectEnabled = false;       // readers listed: enable Connect and focus it
    Output output;                     // the error text when the context failed
};

class CardSession {
  public:
    CardSession() = default;
    // Releases everything (release()).
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // Opens the context (application "default") and lists the readers. Each reader after the
    // first is probed for a card; the first that holds one becomes current while the current
    // entry is still entry 0. Run once; a second call gives the same list again.
    ReaderList establishContext();

    int readerCount() const;
    // The reader's name, empty for an index out of range.
    std::string readerName(int index) const;

    // Releases the binding and the card, connects to the reader, binds PKCS#15 and lists the
    // card. One call lists the card once: the change our own connect causes is never
    // reported as a card change later.
    CardListing openCard(int readerIndex);
    // openCard, and on failure the PIN buttons are disabled (disablePinButtons).
    CardListing connectToCard(int readerIndex);
    // Lists the bound card. First the presence check of the bound card's reader: card changed
    // since the last check: one reconnect, to selectedReader (the reader chosen now, which the
    // window takes from its reader list; its listing is the result); no card: "Card has been
    // removed", -1105; no session: -1105 as well.
    CardListing readCard(int selectedReader);
    // readCard with the reader of the last connect selected.
    CardListing readCard() { return readCard(readerIndex_); }

    // Unbinds, disconnects and releases the context, in this order; members become null.
    void release();

    sc_context_t* context() const { return context_; }
    sc_card_t* card() const { return card_; }
    sc_pkcs15_card_t* p15card() const { return p15card_; }
    // Found by readCard with the rule of findUserPin; belongs to the binding.
    sc_pkcs15_object_t* userPin() const { return userPin_; }
    // The reader of the last openCard, -1 before.
    int readerIndex() const { return readerIndex_; }

  private:
    CardListing readCardOnce(bool mayReconnect, int selectedReader);
    void releaseCard();

    sc_context_t* context_ = nullptr;
    sc_card_t* card_ = nullptr;
    sc_pkcs15_card_t* p15card_ = nullptr;
    sc_pkcs15_object_t* userPin_ = nullptr;
    int readerIndex_ = -1;
};

}  // namespace cardtool
