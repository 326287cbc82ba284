// Readers, presence, connecting by ATR, transactions, removed cards and error texts.
#include <cstring>
#include <string>

#include "card_fixture.h"
#include "cardlib/errors.h"
#include "cardlib/file.h"

using namespace cardlib_test;

namespace {

// Copies the demo card and changes nothing but the ATR, so whatever differs between two such cards
// when connecting comes from the ATR alone.
simcard::CardModel with_atr(const simcard::Bytes& atr) {
    simcard::CardModel m = vxtest::demoCard();
    m.atr = atr;
    return m;
}

}  // namespace

// Both readers are attached before the context is established, since the test looks them up in the
// list that context holds. Adjacent index values show attach order, which a mere lookup by name
// would not.
TEST_F(CardTest, ListsVirtualReadersInAttachOrder) {
    platform::attach_virtual_reader("Vaultix Test Reader A");
    platform::attach_virtual_reader("Vaultix Test Reader B");
    ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
    sc_reader_t* a = find_reader("Vaultix Test Reader A");
    sc_reader_t* b = find_reader("Vaultix Test Reader B");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->index + 1, b->index);
    // No card was given to this reader, so its presence is 0.
    EXPECT_EQ(sc_detect_card_presence(a, 0), 0);
}

TEST_F(CardTest, PresenceReportsEachChangeOnce) {
    sc_reader_t* reader = attach(vxtest::demoCard());
    ASSERT_NE(reader, nullptr);
    // The result is a set of bits: 1 for a card present, 2 for a change since the last check. The
    // first look gives 3, a second with nothing moved gives 1, since reporting the change also
    // clears it.
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 3);
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 1);
    // A swap between two checks: present both times, yet changed.
    platform::insert_virtual_card(kReader,
                                  std::make_shared<simcard::VirtualCard>(vxtest::demoCard()));
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 3);
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 1);
    platform::remove_virtual_card(kReader);
    // Removal gives plain 0, without the change bit. Putting the very same card object back still
    // counts as a change and gives 3.
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 0);
    platform::insert_virtual_card(kReader, vcard);
    EXPECT_EQ(sc_detect_card_presence(reader, 0), 3);
}

TEST_F(CardTest, DriverChosenByAtr) {
    struct Case {
        simcard::Bytes atr;
        const char* driver_prefix;  // null: refused
    };
    const Case cases[] = {
        {simcard::atrs::kCardOs12, "Siemens CardOS"},
        {simcard::atrs::kCardOs13, "Siemens CardOS"},
        {simcard::atrs::kSetCos, "Setec"},
        {{0x3B, 0x02, 0x14, 0x50}, nullptr},
    };
    // Each row builds its own reader and context, so the end of the loop must release both and
    // null the pointers before the next attach.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver_prefix ? c.driver_prefix : "unknown");
        sc_reader_t* reader = attach(with_atr(c.atr));
        ASSERT_NE(reader, nullptr);
        int r = sc_connect_card(reader, 0, &card);
        if (c.driver_prefix) {
            ASSERT_EQ(r, 0);
            // rfind with start 0 can match only at the front, so 0 means the driver name begins
            // with the prefix; any other name gives npos.
            EXPECT_EQ(std::string(card->driver->name).rfind(c.driver_prefix, 0), 0u);
            EXPECT_EQ(card->atr_len, c.atr.size());
            EXPECT_NE(sc_card_valid(card), 0);
            sc_disconnect_card(card, 0);
            card = nullptr;
        } else {
            EXPECT_EQ(r, -1413);
        }
        sc_release_context(ctx);
        ctx = nullptr;
        platform::detach_all_virtual_readers();
    }
}

// The context and the reader exist, so the code -1104 speaks of the card alone. The out pointer
// stays null on failure, leaving nothing to disconnect.
TEST_F(CardTest, ConnectToEmptyReaderIsNoCard) {
    platform::attach_virtual_reader(kReader);
    ASSERT_EQ(sc_establish_context(&ctx, "default"), 0);
    sc_reader_t* reader = find_reader(kReader);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(sc_connect_card(reader, 0, &card), -1104);
    EXPECT_EQ(card, nullptr);
}

TEST_F(CardTest, NestedLocksAreCounted) {
    sc_reader_t* reader = attach(vxtest::demoCard());
    ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
    EXPECT_EQ(sc_lock(card), 0);
    EXPECT_EQ(sc_lock(card), 0);
    // The lock is a count, not a flag: two locks make 2, and the first unlock still leaves the
    // card locked.
    EXPECT_EQ(card->lock_count, 2);
    EXPECT_EQ(sc_unlock(card), 0);
    EXPECT_EQ(sc_unlock(card), 0);
    EXPECT_NE(sc_unlock(card), 0);  // more unlocks than locks
    EXPECT_EQ(sc_lock(card), 0);    // disconnect ends the open transaction
}

TEST_F(CardTest, RemovedOrSwappedCardFailsWithRemoved) {
    sc_reader_t* reader = attach(vxtest::demoCard());
    ASSERT_EQ(sc_connect_card(reader, 0, &card), 0);
    sc_path_t path;
    sc_format_path("3F005015", &path);
    ASSERT_EQ(sc_select_file(card, &path, nullptr), 0);
    platform::insert_virtual_card(kReader,
                                  std::make_shared<simcard::VirtualCard>(vxtest::demoCard()));
    // The card now in the reader has identical contents, yet the handle fails: it belongs to the
    // card it was connected to and does not move over to a new one. An empty reader gives the same
    // code, and so does a bind.
    EXPECT_EQ(sc_select_file(card, &path, nullptr), -1105);
    platform::remove_virtual_card(kReader);
    EXPECT_EQ(sc_select_file(card, &path, nullptr), -1105);
    EXPECT_EQ(sc_pkcs15_bind(card, &p15), -1105);
}

TEST(CardlibErrors, EveryNamedCodeHasItsOwnText) {
    const int codes[] = {-1101, -1104, -1105, -1106, -1201, -1205, -1209, -1212,
                         -1214, -1400, -1403, -1404, -1407, -1413, -1503};
    for (int code : codes) {
        SCOPED_TRACE(code);
        EXPECT_STRNE(sc_strerror(code), "Unknown error");
        // Each code is compared with every other in the list, so two codes that share a text fail.
        // Both texts are held at once, so one call must not overwrite the text of the one before.
        for (int other : codes)
            if (other != code) {
                EXPECT_STRNE(sc_strerror(code), sc_strerror(other));
            }
    }
    EXPECT_STREQ(sc_strerror(-4242), "Unknown error");
}
