// A card for an in-process virtual reader that passes every exchange on to the card it wraps,
// counts what passed and keeps the commands: tests look at what was sent, benches print what
// an operation cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/virtual_reader.h"

namespace vxtest {

using Bytes = std::vector<uint8_t>;

struct ApduCounts {
    size_t commands = 0;
    size_t selects = 0;     // SELECT (INS A4)
    size_t reads = 0;       // READ BINARY (INS B0)
    size_t dirSelects = 0;  // SELECTs of a path ending in EF.DIR 2F00: the first step of a bind
    size_t bytesOut = 0;    // command bytes
    size_t bytesIn = 0;     // response bytes, status words included

    size_t others() const { return commands - selects - reads; }
    size_t bytes() const { return bytesOut + bytesIn; }
};

// Adds one exchange to the counts.
void countExchange(ApduCounts& counts, const Bytes& command, const Bytes& response);

// Card is the kind of card wrapped, so that a test can reach it (a simcard::VirtualCard for
// its snapshot, say). In-process readers call the card in the caller's thread, one exchange
// at a time.
template <class Card = platform::CardEndpoint>
class CountingCard : public platform::CardEndpoint {
  public:
    explicit CountingCard(std::shared_ptr<Card> card) : card_(std::move(card)) {}

    Card& card() const { return *card_; }
    const ApduCounts& counts() const { return counts_; }
    // Every command since the last reset of the counts, in order.
    const std::vector<Bytes>& sent() const { return sent_; }
    void resetCounts() {
        counts_ = {};
        sent_.clear();
    }

    std::vector<uint8_t> atr() override { return card_->atr(); }
    void reset() override { card_->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        Bytes response = card_->transmit(apdu);
        countExchange(counts_, apdu, response);
        sent_.push_back(apdu);
        return response;
    }

  private:
    std::shared_ptr<Card> card_;
    ApduCounts counts_;
    std::vector<Bytes> sent_;
};

}  // namespace vxtest
