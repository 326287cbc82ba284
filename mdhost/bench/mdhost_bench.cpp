// Prints the host-side cost per call of CardReadFile("cmapfile"), CardGetContainerInfo and
// CardSignData on the native ROMINI with the demo card in an in-process reader (time spent in
// the card is measured and taken off), and the APDUs per signature and per PIN verification.
#include <chrono>
#include <cstdio>
#include <memory>

#include "mdhost/card_session.h"
#include "mdhost/host_allocator.h"
#include "platform/virtual_reader.h"
#include "simcard/personalize.h"
#include "simcard/virtual_card.h"

namespace {

using Clock = std::chrono::steady_clock;

// Forwards to the virtual card, counting commands and the time the card takes.
class TimedCard : public platform::CardEndpoint {
  public:
    explicit TimedCard(std::shared_ptr<simcard::VirtualCard> card) : m_card(std::move(card)) {}
    std::vector<uint8_t> atr() override { return m_card->atr(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        const auto start = Clock::now();
        auto response = m_card->transmit(apdu);
        m_cardTime += Clock::now() - start;
        ++m_commands;
        return response;
    }
    void reset() override { m_card->reset(); }
    void Reset() {
        m_commands = 0;
        m_cardTime = {};
    }
    size_t Commands() const { return m_commands; }
    Clock::duration CardTime() const { return m_cardTime; }

  private:
    std::shared_ptr<simcard::VirtualCard> m_card;
    size_t m_commands = 0;
    Clock::duration m_cardTime{};
};

template <typename F>
void Measure(const char* name, int calls, TimedCard& card, F&& call) {
    card.Reset();
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        call();
    const auto host = Clock::now() - start - card.CardTime();
    std::printf("%-36s %10.2f us/call host-side  (%zu APDUs/call)\n", name,
                std::chrono::duration<double, std::micro>(host).count() / calls,
                card.Commands() / (size_t)calls);
}

}  // namespace

int main(int argc, char** argv) {
    const char* library = argc > 1 ? argv[1] : MDHOST_DEFAULT_LIBRARY;
    auto card = std::make_shared<TimedCard>(
        std::make_shared<simcard::VirtualCard>(simcard::build_card(simcard::demo_profile())));
    platform::attach_virtual_reader("Vaultix Bench Reader", card);
    mdhost::MinidriverLibrary lib(library);
    mdhost::CardSession s(lib, "Vaultix Bench Reader");
    const mdhost::Bytes pin = {'1', '2', '3', '4'};
    Measure("CardAuthenticateEx", 20, *card, [&] { s.VerifyPin(pin, nullptr); });
    Measure("CardReadFile(\"cmapfile\")", 2000, *card, [&] { s.ReadFile("mscp", "cmapfile"); });
    Measure("CardGetContainerInfo", 2000, *card, [&] {
        mdhost::Bytes sig, kx;
        s.ContainerKeys(0, &sig, &kx);
    });
    const mdhost::Bytes hash(32, 0x5A);
    Measure("CardSignData (SHA-256)", 50, *card,
            [&] { s.Sign(0, AT_SIGNATURE, CALG_SHA_256, nullptr, false, hash); });
    return 0;
}
