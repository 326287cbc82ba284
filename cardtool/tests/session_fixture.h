// A card session beside in-process virtual readers; cards are counted so tests can see how
// often the card was bound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cards.h"
#include "cardtool/card_session.h"
#include "platform/virtual_reader.h"
#include "platform/win32.h"
#include "simcard/virtual_card.h"

namespace cardtool_test {

// Counts the binds (SELECT of EF.DIR 2F00) a card sees.
class CountingCard : public platform::CardEndpoint {
  public:
    explicit CountingCard(simcard::CardModel model)
        : card(std::make_shared<simcard::VirtualCard>(std::move(model))) {}
    std::vector<uint8_t> atr() override { return card->atr(); }
    void reset() override { card->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        ++apdus;
        if (selectsDir(apdu)) ++dirSelects;
        return card->transmit(apdu);
    }
    // SELECT whose path ends in EF.DIR (2F00): the first step of every bind.
    static bool selectsDir(const std::vector<uint8_t>& apdu) {
        if (apdu.size() < 7 || apdu[1] != 0xA4) return false;
        const size_t lc = apdu[4];
        if (lc < 2 || apdu.size() < 5 + lc) return false;
        return apdu[5 + lc - 2] == 0x2F && apdu[5 + lc - 1] == 0x00;
    }

    std::shared_ptr<simcard::VirtualCard> card;
    int apdus = 0;
    int dirSelects = 0;
};

inline std::string readerName(int i) {
    return "Vaultix Test Reader " + std::to_string(i);
}

// Whether a PC/SC connection to the card in the reader is open (the reader's in-use state, as
// every PC/SC client sees it): a card the session released is no longer in use.
inline bool cardInUse(const std::string& reader) {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context) != SCARD_S_SUCCESS) {
        ADD_FAILURE() << "no PC/SC context";
        return false;
    }
    SCARD_READERSTATE state{};
    state.szReader = reader.c_str();
    state.dwCurrentState = SCARD_STATE_UNAWARE;
    const LONG rv = SCardGetStatusChange(context, 0, &state, 1);
    SCardReleaseContext(context);
    EXPECT_EQ(rv, SCARD_S_SUCCESS) << reader;
    return (state.dwEventState & SCARD_STATE_INUSE) != 0;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { tempRoot(); }
    void TearDown() override {
        session.release();
        platform::detach_all_virtual_readers();
    }

    // One reader per entry, with the card given (or empty).
    void attachReaders(const std::vector<const simcard::CardModel*>& cards) {
        for (size_t i = 0; i < cards.size(); ++i) {
            std::shared_ptr<CountingCard> card;
            if (cards[i]) card = std::make_shared<CountingCard>(*cards[i]);
            counted.push_back(card);
            platform::attach_virtual_reader(readerName(static_cast<int>(i)), card);
        }
    }

    // A session connected to reader 0 holding the card.
    cardtool::CardListing connectTo(const simcard::CardModel& model) {
        attachReaders({&model});
        readers = session.establishContext();
        return session.connectToCard(0);
    }

    cardtool::CardSession session;
    cardtool::ReaderList readers;
    std::vector<std::shared_ptr<CountingCard>> counted;
};

}  // namespace cardtool_test
