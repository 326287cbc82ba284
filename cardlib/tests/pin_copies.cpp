// No unwiped copy of a PIN is released by the PIN commands. This program replaces the global
// operator new and delete: while a test watches for some values, every block handed back is
// searched for them before it is freed. The card answers the PIN commands itself (the virtual
// card would keep copies of its own), everything else comes from the virtual card.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cardlib/pin.h"

namespace {

// The values watched for; fixed size so that looking never allocates.
struct Watch {
    std::atomic<bool> on{false};
    char values[3][16] = {};
    std::atomic<int> found{0};
} g_watch;

void inspect(const void* block, size_t size) {
    if (!block || !g_watch.on.load()) return;
    for (const char* value : g_watch.values) {
        const size_t n = std::strlen(value);
        if (n && size >= n && memmem(block, size, value, n)) g_watch.found.fetch_add(1);
    }
}

void* allocate(size_t size) {
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void release(void* p, size_t size) noexcept {
    inspect(p, size);
    std::free(p);
}

}  // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
// The nothrow forms too, or their blocks would come from the runtime's own operator new and
// reach this file's delete.
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    release(p, p ? malloc_usable_size(p) : 0);
}
void operator delete[](void* p) noexcept {
    release(p, p ? malloc_usable_size(p) : 0);
}
void operator delete(void* p, size_t size) noexcept {
    release(p, size);
}
void operator delete[](void* p, size_t size) noexcept {
    release(p, size);
}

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
        simcard::CardProfile p;
        p.ca_bits = 1024;
        p.keys.resize(1);
        p.keys[0].bits = 1024;
        if (padded) p.pin_pad_char = 0xFF;
        vcard = std::make_shared<simcard::VirtualCard>(simcard::build_card(p));
        platform::attach_virtual_reader(kReader, std::make_shared<PinAnswering>(vcard));
        ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
        sc_reader_t* reader = find_reader(kReader);
        ASSERT_NE(reader, nullptr);
        ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    }

    // The number of released blocks that held one of the three values during the operation.
    template <typename Operation>
    int copiesReleased(Operation operation) {
        for (auto* v : {&g_watch.values[0], &g_watch.values[1], &g_watch.values[2]})
            std::memset(*v, 0, sizeof *v);
        std::strcpy(g_watch.values[0], kPin);
        std::strcpy(g_watch.values[1], kNewPin);
        std::strcpy(g_watch.values[2], kPuk);
        g_watch.found = 0;
        g_watch.on = true;
        const int r = operation();
        g_watch.on = false;
        EXPECT_EQ(r, 0);
        return g_watch.found.load();
    }
};

TEST_F(PinCopies, NoneIsReleasedUnwiped) {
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
            EXPECT_EQ(copiesReleased([&] { return op.run(p15, pin); }), 0);
        }
        TearDown();
        p15 = nullptr;
        card = nullptr;
        ctx = nullptr;
    }
}

// The watch itself sees what it claims: a PIN in a block released unwiped is found.
TEST_F(PinCopies, TheWatchSeesAnUnwipedCopy) {
    EXPECT_EQ(copiesReleased([] {
                  // Called directly: a new-expression's allocation may be left out by the
                  // compiler.
                  void* block = ::operator new(32);
                  std::memcpy(block, kPin, std::strlen(kPin));
                  ::operator delete(block, 32);
                  return 0;
              }),
              1);
}

}  // namespace
