// No copy of a PIN is left behind by the PIN commands: neither in a block they release nor on
// the stack they ran on (testing/secret_copies.h). The card answers the PIN commands itself (the
// virtual card would keep copies of its own), everything else comes from the virtual card.
#include <cstring>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cardlib/pin.h"
#include "testing/secret_copies.h"

using namespace cardlib_test;

namespace {

// Answers VERIFY, CHANGE REFERENCE DATA and RESET RETRY COUNTER with 90 00 and passes every other
// command to the card.
class PinAnswering : public platform::CardEndpoint {
  public:
    explicit PinAnswering(std::shared_ptr<platform::CardEndpoint> card) : card_(std::move(card)) {}
    std::vector<uint8_t> atr() override { return card_->atr(); }
    void reset() override { card_->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        const bool pinCommand =
            apdu.size() > 4 && (apdu[1] == 0x20 || apdu[1] == 0x24 || apdu[1] == 0x2C);
        if (pinCommand) return {0x90, 0x00};
        return card_->transmit(apdu);
    }

  private:
    std::shared_ptr<platform::CardEndpoint> card_;
};

const u8* bytes(const char* s) {
    return reinterpret_cast<const u8*>(s);
}

constexpr const char* kPin = "739150";
constexpr const char* kNewPin = "840261";
constexpr const char* kPuk = "46208517";

class PinCopies : public CardTest {
  protected:
    void bindAnswering(bool padded) {
        simcard::CardProfile p =
            vxtest::testProfile({.keys = {simcard::KeyUse::Both}, .labelled = false});
        if (padded) p.pin_pad_char = 0xFF;
        vcard = std::make_shared<simcard::VirtualCard>(simcard::build_card(p));
        platform::attach_virtual_reader(kReader, std::make_shared<PinAnswering>(vcard));
        ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
        sc_reader_t* reader = find_reader(kReader);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    }

    static vxtest::SecretCopies search(const std::function<int()>& operation) {
        return vxtest::searchSecretCopies({kPin, kNewPin, kPuk}, operation);
    }
};

TEST_F(PinCopies, NoneIsLeftBehind) {
    const struct {
        const char* name;
        int (*run)(sc_pkcs15_card_t*, sc_pkcs15_object_t*);
    } operations[] = {
        {"verify",
         [](sc_pkcs15_card_t* p15, sc_pkcs15_object_t* pin) {
             return sc_pkcs15_verify_pin(p15, pin, bytes(kPin), 6);
         }},
        {"change",
         [](sc_pkcs15_card_t* p15, sc_pkcs15_object_t* pin) {
             return sc_pkcs15_change_pin(p15, pin, bytes(kPin), 6, bytes(kNewPin), 6);
         }},
        {"unblock",
         [](sc_pkcs15_card_t* p15, sc_pkcs15_object_t* pin) {
             return sc_pkcs15_unblock_pin(p15, pin, bytes(kPuk), 8, bytes(kNewPin), 6);
         }},
    };
    for (bool padded : {false, true}) {
        bindAnswering(padded);
        sc_pkcs15_object_t* pin = object(0x601, 0);
        ASSERT_NE(pin, nullptr);
        for (const auto& op : operations) {
            SCOPED_TRACE(std::string(op.name) + (padded ? ", padded" : ""));
            const vxtest::SecretCopies copies = search([&] { return op.run(p15, pin); });
            EXPECT_EQ(copies.result, 0);
            EXPECT_EQ(copies.released, 0);
            for (std::string_view left : copies.onStack)
                ADD_FAILURE() << "left on the stack: " << left;
        }
        TearDown();
        p15 = nullptr;
        card = nullptr;
        ctx = nullptr;
    }
}

// The search itself sees what it claims: a PIN in a block released unwiped is found, and so
// is one left on the stack.
TEST_F(PinCopies, TheSearchSeesCopies) {
    const vxtest::SecretCopies copies = search([] {
        volatile char onStack[8] = {};  // volatile: the stores stay
        for (size_t i = 0; i < std::strlen(kNewPin); ++i)
            onStack[i] = kNewPin[i];
        // Called directly: a new-expression's allocation may be left out by the compiler.
        void* block = ::operator new(32);
        std::memcpy(block, kPin, std::strlen(kPin));
        ::operator delete(block, 32);
        return static_cast<int>(onStack[0] - kNewPin[0]);
    });
    EXPECT_EQ(copies.result, 0);
    EXPECT_EQ(copies.released, 1);
    EXPECT_EQ(copies.onStack, std::vector<std::string_view>{kNewPin});
}

}  // namespace
