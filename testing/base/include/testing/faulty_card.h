// A card endpoint that answers one chosen write command with an error, as a card pulled or
// failing in the middle of a write sequence would: the command does not happen. With 69 82
// ("security status not satisfied") it is a card that no longer holds the PIN as verified.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/virtual_reader.h"

namespace vxtest {

class FaultyCard : public platform::CardEndpoint {
  public:
    explicit FaultyCard(std::shared_ptr<platform::CardEndpoint> card) : card_(std::move(card)) {}

    // The n-th write command from now on fails (1 = the next one), and the times - 1 write
    // commands after it too, each answered with sw; 0: none fails.
    void fail_write(int n, uint16_t sw = 0x6581, int times = 1) {
        fail_at_ = n;
        failures_ = times;
        sw_ = sw;
        writes_ = 0;
        injected_ = false;
    }
    bool injected() const { return injected_; }

    std::vector<uint8_t> atr() override { return card_->atr(); }
    void reset() override { card_->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        if (is_write(apdu) && ++writes_ >= fail_at_ && fail_at_ > 0 &&
            writes_ < fail_at_ + failures_) {
            injected_ = true;
            return {static_cast<uint8_t>(sw_ >> 8), static_cast<uint8_t>(sw_)};
        }
        return card_->transmit(apdu);
    }

  private:
    // UPDATE BINARY, CREATE FILE, DELETE FILE, PUT KEY.
    static bool is_write(const std::vector<uint8_t>& apdu) {
        if (apdu.size() < 4) return false;
        const uint8_t ins = apdu[1];
        return ins == 0xD6 || ins == 0xE0 || ins == 0xE4 || ins == 0xDA;
    }

    std::shared_ptr<platform::CardEndpoint> card_;
    int fail_at_ = 0;
    int failures_ = 1;
    uint16_t sw_ = 0x6581;  // memory failure: nothing written
    int writes_ = 0;
    bool injected_ = false;
};

}  // namespace vxtest
