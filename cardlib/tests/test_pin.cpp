// PIN verify, change and unblock with tries left; padding; the key cache.
#include <cstring>

#include "card_fixture.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"

using namespace cardlib_test;

namespace {

const u8* bytes(const char* s) {
    return reinterpret_cast<const u8*>(s);
}

// Reads the count kept in the bound object, which the PIN calls update; the card is not asked.
int tries(const sc_pkcs15_object_t* pin) {
    return static_cast<const sc_pkcs15_pin_info_t*>(pin->data)->tries_left;
}

class PinTest : public CardTest {
  protected:
    int verify(const char* value) {
        return sc_pkcs15_verify_pin(p15, user_pin(), bytes(value), strlen(value));
    }
    // The user PIN is the first PIN object of these cards, and the PUK, where a test needs it, is
    // the second.
    sc_pkcs15_object_t* user_pin() { return object(0x601, 0); }
};

// Builds a card without keys or CAs and lets the caller alter its profile first. The parameter is
// a plain function pointer, so a lambda passed here cannot capture anything.
simcard::CardModel variant(void (*change)(simcard::CardProfile&)) {
    simcard::CardProfile p = vxtest::testProfile({.keys = {}, .caCount = 0});
    change(p);
    return simcard::build_card(p);
}

}  // namespace

TEST_F(PinTest, WrongPinCountsDownThenBlocks) {
    bind(vxtest::demoCard());
    EXPECT_EQ(verify("9999"), -1214);
    EXPECT_EQ(tries(user_pin()), 2);
    EXPECT_EQ(verify("9999"), -1214);
    EXPECT_EQ(tries(user_pin()), 1);
    // The third wrong value still answers -1214 although it uses the last try. Only the next call
    // answers -1212, and then even for the right PIN.
    EXPECT_EQ(verify("9999"), -1214);
    EXPECT_EQ(tries(user_pin()), 0);
    EXPECT_EQ(verify("1234"), -1212);
}

TEST_F(PinTest, RightPinRestoresTries) {
    bind(vxtest::demoCard());
    EXPECT_EQ(verify("9999"), -1214);
    EXPECT_EQ(verify("1234"), 0);
    EXPECT_EQ(verify("9999"), -1214);
    // Two tries and not one: the right PIN in between had set the counter back to three.
    EXPECT_EQ(tries(user_pin()), 2);
}

TEST_F(PinTest, ValueLengthOutsideThePinBoundsIsRefusedBeforeTheCard) {
    bind(vxtest::demoCard());
    // Nine characters are too many and none too few; both give -1205 instead of the -1214 of a
    // wrong PIN.
    EXPECT_EQ(verify("123456789"), -1205);
    EXPECT_EQ(verify(""), -1205);
    EXPECT_EQ(verify("1234"), 0);  // no try was used
}

TEST_F(PinTest, ChangeNeedsTheOldPin) {
    bind(vxtest::demoCard());
    // A wrong old PIN costs a try just as a failed verify does, three down to two.
    EXPECT_EQ(sc_pkcs15_change_pin(p15, user_pin(), bytes("0000"), 4, bytes("5678"), 4), -1214);
    EXPECT_EQ(tries(user_pin()), 2);
    EXPECT_EQ(sc_pkcs15_change_pin(p15, user_pin(), bytes("1234"), 4, bytes("567890"), 6), 0);
    EXPECT_EQ(verify("1234"), -1214);
    EXPECT_EQ(verify("567890"), 0);
}

TEST_F(PinTest, UnblockOnlyABlockedPin) {
    bind(vxtest::demoCard());
    // The PUK is right here; the call is refused because the PIN is not blocked.
    EXPECT_EQ(sc_pkcs15_unblock_pin(p15, user_pin(), bytes("12345678"), 8, bytes("4321"), 4),
              -1209);
    // Uses up the three tries; the check below confirms the block.
    for (int i = 0; i < 3; ++i)
        verify("0000");
    ASSERT_EQ(verify("1234"), -1212);
    sc_pkcs15_object_t* puk = object(0x601, 1);
    EXPECT_EQ(sc_pkcs15_unblock_pin(p15, user_pin(), bytes("87654321"), 8, bytes("4321"), 4),
              -1214);
    // A wrong PUK is charged to the PUK's own counter.
    EXPECT_EQ(tries(puk), 9);
    // Unblocking also sets the new PIN, so no separate change follows.
    EXPECT_EQ(sc_pkcs15_unblock_pin(p15, user_pin(), bytes("12345678"), 8, bytes("4321"), 4), 0);
    EXPECT_EQ(verify("4321"), 0);
}

TEST_F(PinTest, PaddedPinsAndPinsOfTheMasterFile) {
    struct Case {
        const char* name;
        void (*change)(simcard::CardProfile&);
    };
    const Case cases[] = {
        {"padded", [](simcard::CardProfile& p) { p.pin_pad_char = 0xFF; }},
        {"in the MF", [](simcard::CardProfile& p) { p.pin_local = false; }},
        {"with an SO PIN first", [](simcard::CardProfile& p) { p.admin_pin = "87654321"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bind(variant(c.change));
        sc_pkcs15_object_t* pins[3];
        int n = sc_pkcs15_get_objects(p15, 0x601, pins, 3);
        sc_pkcs15_object_t* user = nullptr;
        for (int i = 0; i < n; ++i) {
            const auto* info = static_cast<sc_pkcs15_pin_info_t*>(pins[i]->data);
            // The user PIN is picked by its flags and not by index, since one case puts an SO PIN
            // in front of it.
            if (!(info->flags & 0xC0)) user = pins[i];
        }
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(sc_pkcs15_verify_pin(p15, user, bytes("1234"), 4), 0);
        EXPECT_EQ(sc_pkcs15_change_pin(p15, user, bytes("1234"), 4, bytes("2468"), 4), 0);
        EXPECT_EQ(sc_pkcs15_verify_pin(p15, user, bytes("2468"), 4), 0);
        // Each case binds a card of its own, so the fixture is taken down by hand. The pointers
        // are cleared because the framework calls TearDown once more after the test body.
        TearDown();
        p15 = nullptr;
        card = nullptr;
        ctx = nullptr;
    }
}

TEST(CardlibKeycache, KeepsReplacesAndForgetsPins) {
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    u8 out[16];
    EXPECT_EQ(sc_keycache_get_pin(&mf, 1, out, sizeof out), -1407);
    ASSERT_EQ(sc_keycache_put_pin(&mf, 1, bytes("1234")), 0);
    // Same path and reference as before, so this value replaces the first; the lookup then returns
    // its length, 5.
    ASSERT_EQ(sc_keycache_put_pin(&mf, 1, bytes("98765")), 0);
    ASSERT_EQ(sc_keycache_get_pin(&mf, 1, out, sizeof out), 5);
    EXPECT_EQ(memcmp(out, "98765", 5), 0);
    EXPECT_EQ(sc_keycache_get_pin(&mf, 2, out, sizeof out), -1407);
    // Three bytes cannot hold the five stored.
    EXPECT_EQ(sc_keycache_get_pin(&mf, 1, out, 3), SC_ERROR_BUFFER_TOO_SMALL);
    // The cache calls take no context or card, so entries would outlast this test if they were not
    // cleared.
    sc_keycache_clear();
    EXPECT_EQ(sc_keycache_get_pin(&mf, 1, out, sizeof out), -1407);
}
