// A PKCS#15 card in a virtual reader with a host record for it, for whole-context tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cards.h"
#include "codes.h"
#include "host.h"
#include "md_card_data.h"
#include "p15_card.h"
#include "test_env.h"

namespace romini_test {

// A user certificate body of the given length (30 82 hi lo, then filler): the load stores
// certificates without parsing them.
Bytes FakeCertificate(size_t length, uint8_t fill = 0x5A);

// One signing key with its certificate (iD 45), and a CA certificate.
P15Card BasicCard();

class CardTest : public ::testing::Test {
  protected:
    CardTest() { HostAllocator::ResetForTest(); }
    ~CardTest() override {
        host.reset();
        reader.reset();
        HostAllocator::ResetForTest();
    }

    // Puts the card into a reader and fills a host record for it (not yet acquired).
    void Insert(const P15Card& spec, const Bytes& atr = kAtr12) {
        host.reset();
        reader.reset();
        card = spec.Build();
        reader = std::make_unique<Reader>(card);
        host = std::make_unique<Host>(reader->Context(), reader->Card(), atr);
    }
    DWORD Load(const P15Card& spec) {
        Insert(spec);
        return host->Acquire();
    }
    PMD_CARD_DATA Md() { return MdCardData(&host->Data()); }

    TempEnvironment env;
    std::shared_ptr<FileCard> card;
    std::unique_ptr<Reader> reader;
    std::unique_ptr<Host> host;
};

}  // namespace romini_test
