// VERIFY and CHANGE REFERENCE DATA of the user PIN against a scripted card.
#include "cardos.h"
#include "scripted_fixture.h"

namespace romini_test {
namespace {

const Bytes kPin = {'1', '2', '3', '4'};
const Bytes kNewPin = {'5', '6', '7', '8', '9'};
const Bytes kDfPath = Hex("3F 00 50 15");
// SELECT by path: Lc 04 counts the four bytes of kDfPath that follow, so the two constants must
// change together.
const Bytes kSelectDf = Hex("00 A4 08 0C 04 3F 00 50 15");

// Verify and Change take each length from the vector they are given, so a test picks the length by
// the PIN it builds. Null pointers and lengths that don't match the data need a direct call to the
// card functions. pcAttempts is handed on as it is, null included.
class RominiCardOsPin : public ScriptedCardTest {
  protected:
    // Every test, whatever it asserts besides: the card got exactly the scripted commands, in
    // order, and none of the script was left over.
    void TearDown() override { ExpectScriptFollowed(); }
    DWORD Verify(const Bytes& pin, PDWORD pcAttempts) {
        return CardOSAuthenticatePin(&host.Data(), pin.data(), (DWORD)pin.size(), pcAttempts);
    }
    DWORD Change(const Bytes& current, const Bytes& next, PDWORD pcAttempts) {
        return CardOSChangePIN(&host.Data(), current.data(), (DWORD)current.size(), next.data(),
                               (DWORD)next.size(), pcAttempts);
    }
};

TEST_F(RominiCardOsPin, VerifyMapsStatusWordsAndAttemptsLeft) {
    // Flag 0x20 is absent, so the stored length 8 and the filler 0xFF play no part: the four
    // digits go out with Lc 04.
    record.AddPin(0, 8, 0x01, 0xFF, {});
    // The count is the low digit of a 63 Cx status, so 63 C2 gives 2 and 63 C0 gives 0, a real
    // count and not a missing one. 63 00 lacks the C and yields kNoAttempts. Of the failures here
    // only 69 83 means blocked; the rest, even 61 02, count as a wrong PIN.
    const struct {
        const char* sw;
        DWORD result;
        DWORD attempts;
    } cases[] = {
        {"90 00", kOk, kNoAttempts},
        {"63 C2", kWrongChv, 2},
        {"63 C0", kWrongChv, 0},
        {"63 00", kWrongChv, kNoAttempts},
        {"69 83", kChvBlocked, kNoAttempts},
        {"69 84", kWrongChv, kNoAttempts},
        {"6A 80", kWrongChv, kNoAttempts},
        {"61 02", kWrongChv, kNoAttempts},
    };
    for (const auto& c : cases) {
        card->Expect(Hex("00 20 00 01 04 31 32 33 34"), Hex(c.sw));
        // 77 is a marker: a call that left the output alone would still show it, so the success
        // row also proves that kNoAttempts is written.
        DWORD attempts = 77;
        EXPECT_EQ(Verify(kPin, &attempts), c.result) << c.sw;
        EXPECT_EQ(attempts, c.attempts) << c.sw;
    }
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, APaddedLocalPinSelectsItsDirectoryAndSetsBit80) {
    // The path is what brings the SELECT and turns reference 01 into 81, not flag 0x02: the change
    // test further down gets both with 0x20 alone. Flag 0x20 fills the four digits up to the
    // stored length 8 with 0xFF.
    record.AddPin(0x20 | 0x02, 8, 0x01, 0xFF, kDfPath);
    card->Expect(kSelectDf, Hex("90 00"))
        .Expect(Hex("00 20 00 81 08 31 32 33 34 FF FF FF FF"), Hex("90 00"));
    EXPECT_EQ(Verify(kPin, nullptr), kOk);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, PinLengthsOutsideTheLimitsCostNoCardTraffic) {
    // The lengths 3, 17 and 9 are refused before the card is addressed, so no try is used up. The
    // marker 77 survives because such a refusal leaves the attempt count unwritten, unlike a
    // failure once the card has been addressed.
    record.AddPin(0x20, 8, 0x01, 0x00, {});
    DWORD attempts = 77;
    EXPECT_EQ(Verify(Bytes(3, '1'), &attempts), kWrongChv);
    EXPECT_EQ(Verify(Bytes(17, '1'), &attempts), kWrongChv);
    EXPECT_EQ(Verify(Bytes(9, '1'), &attempts), kWrongChv);  // longer than the padded length
    EXPECT_EQ(attempts, 77u);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(RominiCardOsPin, ASixteenBytePinIsSent) {
    // A stored length of 0 sets no limit as long as flag 0x20 is absent, so 16 digits pass and go
    // out with Lc 10 hex.
    record.AddPin(0, 0, 0x02, 0x00, {});
    Bytes pin(16, '7');
    Bytes verify = Hex("00 20 00 02 10");
    verify.insert(verify.end(), pin.begin(), pin.end());
    card->Expect(verify, Hex("90 00"));
    EXPECT_EQ(Verify(pin, nullptr), kOk);
    ExpectScriptFollowed();
}

// A padded length read from the AODF as 00 C8 is 200, and the PIN goes out padded to it.
TEST_F(RominiCardOsPin, APaddedLengthAbove127IsSentWhole) {
    record.AddPin(0x20, 200, 0x01, 0xFF, {});
    Bytes verify = Hex("00 20 00 01 C8 31 32 33 34");
    // Five header bytes and 200 data bytes make 205; nine are already there, so 196 bytes of 0xFF
    // are added. C8 has its top bit set and would turn negative if the length passed through a
    // signed byte.
    verify.resize(5 + 200, 0xFF);
    card->Expect(verify, Hex("90 00"));
    EXPECT_EQ(Verify(kPin, nullptr), kOk);
}

TEST_F(RominiCardOsPin, APaddedPinWithoutMaxLengthIsAlwaysTooLong) {
    // With flag 0x20 the stored length is also the upper limit, so at 0 even the four digits of
    // kPin are too many.
    record.AddPin(0x20, 0, 0x01, 0xFF, {});
    EXPECT_EQ(Verify(kPin, nullptr), kWrongChv);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(RominiCardOsPin, WithoutAUserPinNothingIsSent) {
    DWORD attempts = 77;
    EXPECT_EQ(Verify(kPin, &attempts), kUnexpected);
    EXPECT_EQ(attempts, 77u);
    // No PIN is recorded here either, yet the result differs from the one above: the null check
    // comes before the search for the user PIN.
    EXPECT_EQ(CardOSAuthenticatePin(&host.Data(), nullptr, 4, nullptr), kInvalidParameter);
    EXPECT_TRUE(card->Received().empty());
}

TEST_F(RominiCardOsPin, AFailedSelectionIsReturnedWithNoAttemptCount) {
    record.AddPin(0x20, 8, 0x01, 0xFF, kDfPath);
    // The script holds no VERIFY, so sending the PIN after the failed SELECT would break it. The
    // count is still reset to kNoAttempts, since the command sequence had begun.
    card->Expect(kSelectDf, Hex("6A 82"));
    DWORD attempts = 77;
    EXPECT_EQ(Verify(kPin, &attempts), kFileNotFound);
    EXPECT_EQ(attempts, kNoAttempts);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, ATransmissionFailureIsPassedThrough) {
    record.AddPin(0, 8, 0x01, 0xFF, {});
    // With the card gone the command itself fails and there is no status word to map, so the
    // reader error comes back unchanged.
    platform::remove_virtual_card(reader.Name());
    DWORD attempts = 77;
    EXPECT_EQ(Verify(kPin, &attempts), (DWORD)SCARD_W_REMOVED_CARD);
    EXPECT_EQ(attempts, kNoAttempts);
}

TEST_F(RominiCardOsPin, ChangeVerifiesReplacesAndVerifiesTheNewPin) {
    record.AddPin(0x20, 8, 0x01, 0xFF, kDfPath);
    // Each of the three steps selects the directory again. P1 01 in the change command means that
    // only the new PIN is sent, the current one having been proven by the VERIFY before it. The
    // new PIN has five digits, so three bytes of 0xFF fill it to 8.
    card->Expect(kSelectDf, Hex("90 00"))
        .Expect(Hex("00 20 00 81 08 31 32 33 34 FF FF FF FF"), Hex("90 00"))
        .Expect(kSelectDf, Hex("90 00"))
        .Expect(Hex("00 24 01 81 08 35 36 37 38 39 FF FF FF"), Hex("90 00"))
        .Expect(kSelectDf, Hex("90 00"))
        .Expect(Hex("00 20 00 81 08 35 36 37 38 39 FF FF FF"), Hex("90 00"));
    DWORD attempts = 77;
    EXPECT_EQ(Change(kPin, kNewPin, &attempts), kOk);
    EXPECT_EQ(attempts, kNoAttempts);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, ChangeOfAGlobalPinSendsNoSelection) {
    // An empty path means no SELECT and no bit 0x80, so P2 stays 03 in all three commands. Without
    // padding, Lc follows the PIN: 04 for the current one, 05 for the new one.
    record.AddPin(0, 0, 0x03, 0x00, {});
    card->Expect(Hex("00 20 00 03 04 31 32 33 34"), Hex("90 00"))
        .Expect(Hex("00 24 01 03 05 35 36 37 38 39"), Hex("90 00"))
        .Expect(Hex("00 20 00 03 05 35 36 37 38 39"), Hex("90 00"));
    EXPECT_EQ(Change(kPin, kNewPin, nullptr), kOk);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, ChangeStatusMapping) {
    record.AddPin(0, 0, 0x01, 0x00, {});
    // A wrong current PIN stops before the change and reports the attempts left.
    card->Expect(Hex("00 20 00 01 04 31 32 33 34"), Hex("63 C1"));
    DWORD attempts = 77;
    EXPECT_EQ(Change(kPin, kNewPin, &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
    // The card refusing the new value.
    card->Expect(Hex("00 20 00 01 04 31 32 33 34"), Hex("90 00"))
        .Expect(Hex("00 24 01 01 05 35 36 37 38 39"), Hex("6A 80"));
    // 6A 80 answers the change command here and gives kUnexpected, while the same status on a
    // VERIFY gives kWrongChv. The count of 1 from the call before must not survive.
    EXPECT_EQ(Change(kPin, kNewPin, &attempts), kUnexpected);
    EXPECT_EQ(attempts, kNoAttempts);
    // The new PIN failing its verification.
    card->Expect(Hex("00 20 00 01 04 31 32 33 34"), Hex("90 00"))
        .Expect(Hex("00 24 01 01 05 35 36 37 38 39"), Hex("90 00"))
        .Expect(Hex("00 20 00 01 05 35 36 37 38 39"), Hex("69 83"));
    // The last VERIFY uses the ordinary status mapping, so this error can be returned although the
    // card has already accepted the new PIN.
    EXPECT_EQ(Change(kPin, kNewPin, &attempts), kChvBlocked);
    ExpectScriptFollowed();
}

TEST_F(RominiCardOsPin, ChangeRefusesBadLengthsWithoutCardTraffic) {
    // Both PINs are measured before the first VERIFY. In the second and third calls the current
    // PIN is acceptable, so the refusal comes from the new one alone.
    record.AddPin(0x20, 8, 0x01, 0xFF, {});
    EXPECT_EQ(Change(Bytes(3, '1'), kNewPin, nullptr), kWrongChv);
    EXPECT_EQ(Change(kPin, Bytes(17, '1'), nullptr), kWrongChv);
    EXPECT_EQ(Change(kPin, Bytes(9, '1'), nullptr), kWrongChv);
    EXPECT_EQ(CardOSChangePIN(&host.Data(), nullptr, 4, kNewPin.data(), 5, nullptr),
              kInvalidParameter);
    EXPECT_EQ(CardOSChangePIN(&host.Data(), kPin.data(), 4, nullptr, 5, nullptr),
              kInvalidParameter);
    EXPECT_TRUE(card->Received().empty());
}

}  // namespace
}  // namespace romini_test
