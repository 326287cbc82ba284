// A card session beside in-process virtual readers; cards are counted so tests can see how
// often the card was bound.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cardtool_test/environment.h"
#include "testing/cards.h"
#include "cardtool/card_session.h"
#include "platform/virtual_reader.h"
#include "platform/win32.h"
#include "simcard/virtual_card.h"
#include "testing/counting_card.h"

namespace cardtool_test {

// A virtual card whose exchanges are counted: tests see how often it was bound (dirSelects).
using CountingCard = vxtest::CountingCard<simcard::VirtualCard>;

inline std::shared_ptr<CountingCard> countingCard(const simcard::CardModel& model) {
    return std::make_shared<CountingCard>(std::make_shared<simcard::VirtualCard>(model));
}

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
    void TearDown() override { detachReaders(); }

    // Releases the session and takes every reader away: a test may attach others afterwards.
    void detachReaders() {
        session.release();
        platform::detach_all_virtual_readers();
        counted.clear();
    }

    // One reader per entry, with the card given (or empty).
    void attachReaders(const std::vector<const simcard::CardModel*>& cards) {
        for (size_t i = 0; i < cards.size(); ++i) {
            std::shared_ptr<CountingCard> card;
            if (cards[i]) card = countingCard(*cards[i]);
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
