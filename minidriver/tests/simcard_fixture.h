// The virtual CardOS card of simcard/ in a virtual reader, with a host record for it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "cardos.h"
#include "cards.h"
#include "codes.h"
#include "host.h"
#include "md_card_data.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"
#include "test_env.h"
#include "testing/counting_card.h"

namespace romini_test {

// A card built once per test program for each name (key generation is slow); a copy each call.
simcard::CardModel CachedCard(const std::string& name,
                              const std::function<simcard::CardProfile()>& profile);

class SimcardTest : public ::testing::Test {
  protected:
    SimcardTest() { HostAllocator::ResetForTest(); }
    ~SimcardTest() override {
        host.reset();
        reader.reset();
        HostAllocator::ResetForTest();
    }

    void Insert(simcard::CardModel model) {
        host.reset();
        reader.reset();
        virtualCard = std::make_shared<simcard::VirtualCard>(std::move(model));
        card = std::make_shared<vxtest::CountingCard<>>(virtualCard);
        reader = std::make_unique<Reader>(card);
        host = std::make_unique<Host>(reader->Context(), reader->Card(), virtualCard->atr());
    }
    DWORD Load(simcard::CardModel model) {
        Insert(std::move(model));
        return host->Acquire();
    }
    PMD_CARD_DATA Md() { return MdCardData(&host->Data()); }
    DWORD VerifyPin(const std::string& pin, PDWORD pcAttempts = nullptr) {
        return CardOSAuthenticatePin(&host->Data(), (const BYTE*)pin.data(), (DWORD)pin.size(),
                                     pcAttempts);
    }

    TempEnvironment env;
    std::shared_ptr<simcard::VirtualCard> virtualCard;
    std::shared_ptr<vxtest::CountingCard<>> card;
    std::unique_ptr<Reader> reader;
    std::unique_ptr<Host> host;
};

}  // namespace romini_test
