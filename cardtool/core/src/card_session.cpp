// The session's life: context and readers, connect and bind, the presence check, release.
#include "cardtool/card_session.h"

#include <cstring>
#include <string_view>

#include "cardlib/errors.h"
#include "cardtool/error_texts.h"
#include "list_card.h"

namespace cardtool {

namespace {

const char* driverName(const sc_card_t* card) {
    return (card && card->driver && card->driver->name) ? card->driver->name : "";
}

// Drivers whose cards the tool unblocks, by the start of the driver name.
constexpr std::string_view kUnblockDrivers[] = {"Setec", "Siemens CardOS"};

bool offersUnblock(std::string_view driver) {
    for (auto prefix : kUnblockDrivers)
        if (driver.substr(0, prefix.size()) == prefix) return true;
    return false;
}

CardListing removed() {
    CardListing l;
    l.code = SC_ERROR_CARD_REMOVED;
    l.output.show(Show::Replace, "Card has been removed");
    return l;
}

}  // namespace

CardSession::~CardSession() {
    release();
}

ReaderList CardSession::establishContext() {
    ReaderList list;
    if (!context_) {
        const int r = sc_establish_context(&context_, "default");
        if (r < 0) {
            context_ = nullptr;
            list.code = r;
            list.output.show(Show::Replace, mainWindowErrorText("listing readers", r));
            list.entries = {"Error " + std::to_string(r)};
            return list;
        }
    }
    if (context_->reader_count <= 0) {
        list.entries = {"No readers found"};
        return list;
    }
    for (int i = 0; i < context_->reader_count; ++i) {
        list.entries.emplace_back(readerName(i));
        // Reader 0 is the default and is never probed; the first later reader holding a card
        // is chosen instead.
        if (i > 0 && list.current == 0 && sc_detect_card_presence(context_->reader[i], 0) > 0)
            list.current = i;
    }
    list.connectEnabled = true;
    return list;
}

int CardSession::readerCount() const {
    return context_ ? context_->reader_count : 0;
}

std::string CardSession::readerName(int index) const {
    if (index < 0 || index >= readerCount()) return {};
    const char* name = context_->reader[index]->name;
    return std::string(name, strnlen(name, sizeof context_->reader[index]->name));
}

void CardSession::releaseCard() {
    userPin_ = nullptr;
    if (p15card_) {
        if (p15card_->magic == SC_PKCS15_CARD_MAGIC) sc_pkcs15_unbind(p15card_);
        p15card_ = nullptr;
    }
    // The record is ours until disconnected, whether or not the card is still there; only the
    // disconnect frees it.
    if (card_) {
        sc_disconnect_card(card_, 0);
        card_ = nullptr;
    }
}

void CardSession::release() {
    releaseCard();
    if (context_) {
        sc_release_context(context_);
        context_ = nullptr;
    }
    readerIndex_ = -1;
}

CardListing CardSession::connectToCard(int readerIndex) {
    CardListing l = openCard(readerIndex);
    if (l.code < 0) l.disablePinButtons = true;
    return l;
}

CardListing CardSession::openCard(int readerIndex) {
    CardListing l;
    l.output.show(Show::Replace, "");
    releaseCard();
    if (!context_ || readerIndex < 0 || readerIndex >= context_->reader_count) {
        l.code = SC_ERROR_NO_READERS_FOUND;
        l.output.show(Show::Replace, mainWindowErrorText("connecting to the card", l.code));
        return l;
    }
    readerIndex_ = readerIndex;
    sc_reader_t* reader = context_->reader[readerIndex];
    // Take note of the card in the reader before connecting, so that the listing below (and
    // any later one) reports only changes that happen after this connect.
    sc_detect_card_presence(reader, 0);
    int r = sc_connect_card(reader, 0, &card_);
    if (r < 0) {
        card_ = nullptr;
        l.code = r;
        l.output.show(Show::Replace, mainWindowErrorText("connecting to the card", r));
        return l;
    }
    r = sc_pkcs15_bind(card_, &p15card_);
    if (r < 0) {
        p15card_ = nullptr;
        l.code = r;
        l.output.show(Show::Replace, mainWindowErrorText("reading the card", r));
        return l;
    }
    CardListing listed = readCardOnce(false, readerIndex);
    listed.output.replace = true;  // openCard began by clearing the output
    listed.focusCertList = true;
    return listed;
}

CardListing CardSession::readCard(int selectedReader) {
    return readCardOnce(true, selectedReader);
}

CardListing CardSession::readCardOnce(bool mayReconnect, int selectedReader) {
    if (!card_ || !p15card_) return removed();
    const int presence = sc_detect_card_presence(card_->reader, 0);
    if (presence == 0) return removed();
    if (presence > 0 && (presence & SC_DETECT_CARD_CHANGED) && mayReconnect) {
        // Another card (or the same one again) since the last check: one reconnect, like a
        // press of Connect, to the reader chosen now, lists it.
        CardListing l = openCard(selectedReader);
        l.output.replace = true;
        return l;
    }
    CardListing l = listCard(p15card_, &userPin_);
    l.driverName = driverName(card_);
    l.enablePinUnblock = l.enablePinChange && offersUnblock(l.driverName);
    return l;
}

}  // namespace cardtool
