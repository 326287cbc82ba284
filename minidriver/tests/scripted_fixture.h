// A scripted card in a virtual reader, a host record for it and a state record to fill.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cards.h"
#include "codes.h"
#include "host.h"
#include "record.h"
#include "test_env.h"

namespace romini_test {

class ScriptedCardTest : public ::testing::Test {
  protected:
    ScriptedCardTest()
        : card(std::make_shared<ScriptedCard>(kAtr12)),
          reader(card),
          host(reader.Context(), reader.Card()),
          record(host) {}

    // The commands sent equal the script, in order.
    void ExpectScriptFollowed() const {
        std::vector<std::string> sent, expected;
        for (const Bytes& b : card->Received())
            sent.push_back(ToHex(b));
        for (const Bytes& b : card->Expected())
            expected.push_back(ToHex(b));
        EXPECT_EQ(sent, expected);
    }

    TempEnvironment env;
    std::shared_ptr<ScriptedCard> card;
    Reader reader;
    Host host;
    Record record;
};

}  // namespace romini_test
