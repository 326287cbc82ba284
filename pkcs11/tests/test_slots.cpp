// Slots per reader (the card-image reader among them), slot IDs that stay, slot events, token
// information, and a card removed or swapped under open sessions.
#include <future>
#include <thread>

#include "module_fixture.h"
#include "platform/virtual_reader.h"
#include "testing/cards.h"

namespace p11test {
namespace {

// Checks slots, events and token information while virtual readers and cards come and go under a
// running module. Slot IDs, pending events and handles are state the module keeps between calls,
// so the tests change something on the platform side and then look at what the next call returns.
// Text fields of the token information are padded with blanks and carry no terminating nul, so
// they are trimmed before a comparison; one of blanks alone becomes an empty string, since npos +
// 1 is 0.
std::string field(const unsigned char* f, size_t size) {
    std::string s(reinterpret_cast<const char*>(f), size);
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

TEST_F(ModuleTest, InitializeAndSlotListingSendNoCardCommand) {
    CK_SLOT_INFO info;
    ASSERT_EQ(f->C_GetSlotInfo(slot, &info), CKR_OK);
    EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);
    EXPECT_TRUE(info.flags & CKF_REMOVABLE_DEVICE);
    // Presence is known from the reader, so even one APDU sent for the slot information fails
    // this.
    EXPECT_EQ(card->counts().commands, 0u);
}

TEST_F(ModuleTest, CardImageReaderIsASlotWithTheImagesToken) {
    const CK_SLOT_ID image = slotOf("Vaultix Image Reader");
    CK_TOKEN_INFO info;
    ASSERT_EQ(f->C_GetTokenInfo(image, &info), CKR_OK);
    EXPECT_EQ(field(info.serialNumber, sizeof info.serialNumber), "010203040506");
}

TEST_F(ModuleTest, SlotIdsStayAndTheListOnlyGrows) {
    ASSERT_TRUE(platform::attach_virtual_reader("Empty Reader"));
    const CK_SLOT_ID empty = slotOf("Empty Reader");
    CK_SLOT_INFO info;
    ASSERT_EQ(f->C_GetSlotInfo(empty, &info), CKR_OK);
    EXPECT_FALSE(info.flags & CKF_TOKEN_PRESENT);
    CK_TOKEN_INFO token;
    EXPECT_EQ(f->C_GetTokenInfo(empty, &token), CKR_TOKEN_NOT_PRESENT);

    CK_ULONG present = 0;
    ASSERT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &present), CKR_OK);
    CK_ULONG all = 0;
    ASSERT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, &all), CKR_OK);
    // The empty reader is the one slot without a card, so the two counts differ by one.
    EXPECT_EQ(all, present + 1);

    // The reader goes and comes back; the module starts again: the same IDs.
    platform::detach_virtual_reader("Empty Reader");
    // Listing while the reader is gone lets the module see its absence before the restart.
    ASSERT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, &all), CKR_OK);
    ASSERT_EQ(f->C_Finalize(nullptr), CKR_OK);
    // The new reader arrives before the old one returns, so IDs handed out by order of arrival
    // would give it the empty reader's number.
    ASSERT_TRUE(platform::attach_virtual_reader("Late Reader"));
    ASSERT_TRUE(platform::attach_virtual_reader("Empty Reader"));
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
    EXPECT_EQ(slotOf(kReader), slot);
    EXPECT_EQ(slotOf("Empty Reader"), empty);
    const CK_SLOT_ID late = slotOf("Late Reader");
    EXPECT_NE(late, slot);
    EXPECT_NE(late, empty);
}

TEST_F(ModuleTest, SlotEventsWithAndWithoutBlocking) {
    CK_SLOT_ID id = 0;
    // Drains the pending events, so that the next one can come only from the removal below.
    while (f->C_WaitForSlotEvent(CKF_DONT_BLOCK, &id, nullptr) == CKR_OK) {
    }  // the cards present at the start
    EXPECT_EQ(f->C_WaitForSlotEvent(CKF_DONT_BLOCK, &id, nullptr), CKR_NO_EVENT);
    ASSERT_TRUE(platform::remove_virtual_card(kReader));
    ASSERT_EQ(f->C_WaitForSlotEvent(CKF_DONT_BLOCK, &id, nullptr), CKR_OK);
    EXPECT_EQ(id, slot);

    auto waiting = std::async(std::launch::async, [&] {
        CK_SLOT_ID got = 0;
        return std::make_pair(f->C_WaitForSlotEvent(0, &got, nullptr), got);
    });
    // Gives the thread time to enter the blocking call. Without the pause the event could already
    // be pending, and the wait would never be put to the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_TRUE(platform::insert_virtual_card(kReader, card));
    auto [rv, got] = waiting.get();
    EXPECT_EQ(rv, CKR_OK);
    EXPECT_EQ(got, slot);

    // A blocked wait ends when another thread finalises the module.
    auto blocked = std::async(std::launch::async, [&] {
        CK_SLOT_ID none = 0;
        return f->C_WaitForSlotEvent(0, &none, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(f->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(blocked.get(), CKR_CRYPTOKI_NOT_INITIALIZED);
    // Leaves the module initialised, as the test found it.
    ASSERT_EQ(f->C_Initialize(nullptr), CKR_OK);
}

TEST_F(ModuleTest, TokenInformationFromTheCard) {
    CK_TOKEN_INFO info;
    ASSERT_EQ(f->C_GetTokenInfo(slot, &info), CKR_OK);
    EXPECT_EQ(field(info.label, sizeof info.label), "Vaultix card");
    EXPECT_EQ(field(info.manufacturerID, sizeof info.manufacturerID), "Vaultix");
    EXPECT_EQ(field(info.model, sizeof info.model), "Siemens CardOS M");
    EXPECT_EQ(field(info.serialNumber, sizeof info.serialNumber), "010203040506");
    // Masking and comparing with the same set requires all three flags, not just one of them.
    EXPECT_EQ(info.flags & (CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED),
              CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED);
    EXPECT_EQ(info.ulMinPinLen, 4u);
    EXPECT_EQ(info.ulMaxPinLen, 8u);
    EXPECT_EQ(info.flags & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_LOCKED), 0u);
}

// Overrides the card the fixture inserts with one whose label is longer than the 32 bytes of the
// token's label field.
class LongLabelTest : public ModuleTest {
    simcard::CardModel cardModel() override {
        simcard::CardProfile p = vxtest::testProfile({.keys = {}});
        p.label = "AКарта подписи сотрудника";  // byte 32 is inside a character
        return simcard::build_card(p);
    }
};

TEST_F(LongLabelTest, LabelIsCutAtACharacter) {
    CK_TOKEN_INFO info;
    ASSERT_EQ(f->C_GetTokenInfo(slot, &info), CKR_OK);
    // In UTF-8 the kept text takes 1 + 10 + 1 + 14 + 1 + 4 = 31 bytes. The next letter would need
    // bytes 32 and 33, so it is dropped whole and the last byte is a blank, which field trims.
    EXPECT_EQ(field(info.label, sizeof info.label), "AКарта подписи со");
}

TEST_F(ModuleTest, RemovedCardEndsItsSessionsAndAnotherCardIsANewToken) {
    CK_SESSION_HANDLE s = open();
    login(s);
    const CK_OBJECT_HANDLE key = privateKey(s, 0x45);
    CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
    // The signing operation is active when the card goes, so the removal falls between C_SignInit
    // and C_Sign.
    ASSERT_EQ(f->C_SignInit(s, &mech, key), CKR_OK);
    ASSERT_TRUE(platform::remove_virtual_card(kReader));
    Bytes data = text("data"), sig(128);
    CK_ULONG len = sig.size();
    const CK_RV rv = f->C_Sign(s, data.data(), data.size(), sig.data(), &len);
    // Either code is right: the call may find the card gone itself, or the session may already
    // have been ended.
    EXPECT_TRUE(rv == CKR_DEVICE_REMOVED || rv == CKR_SESSION_HANDLE_INVALID) << rv;
    CK_SESSION_INFO info;
    EXPECT_EQ(f->C_GetSessionInfo(s, &info), CKR_SESSION_HANDLE_INVALID);
    CK_SESSION_HANDLE none = 0;
    EXPECT_EQ(f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &none),
              CKR_TOKEN_NOT_PRESENT);

    simcard::CardModel other = vxtest::oneCertCard();
    // Another serial number makes this a different card in the same reader.
    other.serial = {9, 8, 7, 6, 5, 4};
    ASSERT_TRUE(platform::insert_virtual_card(kReader, makeCard(other)));
    CK_SESSION_HANDLE fresh = open();
    EXPECT_EQ(findObjects(fresh, CKO_CERTIFICATE).size(), 1u);
    // Old handle numbers must not be given out again: if the new session or its objects reused
    // them, the stale values would work here.
    EXPECT_EQ(f->C_SignInit(s, &mech, key), CKR_SESSION_HANDLE_INVALID);
    CK_ATTRIBUTE cls{CKA_CLASS, nullptr, 0};
    EXPECT_EQ(f->C_GetAttributeValue(fresh, key, &cls, 1), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_EQ(f->C_GetSessionInfo(fresh, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RO_PUBLIC_SESSION) << "the new token is not logged in";

    // Swapped between two calls, without a removal seen in between.
    ASSERT_TRUE(platform::insert_virtual_card(kReader, makeCard(vxtest::demoCard())));
    // This is the first call after the swap, so it has to notice the new card by itself.
    EXPECT_EQ(f->C_GetSessionInfo(fresh, &info), CKR_SESSION_HANDLE_INVALID);
}

}  // namespace
}  // namespace p11test
