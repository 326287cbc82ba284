// Login, the PIN's retry counter in the token flags, a blocked PIN unblocked by the security
// officer (the unblocking code), and PIN changes.
#include "module_fixture.h"

namespace p11test {
namespace {

// Drives login, unblocking and PIN change on a card whose PIN is 1234 and whose unblocking code is
// 12345678, and reads the effect back from token flags and session states. The order of attempts
// matters: a wrong PIN of valid length spends a try, and the third in a row locks the PIN. The
// flags are masked with these three, so that unrelated token flags do not disturb the comparisons.
constexpr CK_FLAGS kCounterFlags =
    CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED;

// Copies the PIN, since C_Login takes a non-const pointer, and returns the code unchecked so that
// a test can expect a failure.
CK_RV loginAs(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_USER_TYPE who, const std::string& pin) {
    Bytes p = text(pin);
    return f->C_Login(s, who, p.data(), p.size());
}

TEST_F(ModuleTest, WrongPinsBlockItAndTheUnblockingCodeSetsANewOne) {
    CK_SESSION_HANDLE s = open(true);
    // Wrong lengths are refused before the card sees them: no try is spent.
    EXPECT_EQ(loginAs(f, s, CKU_USER, "12"), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(loginAs(f, s, CKU_USER, "123456789"), CKR_PIN_LEN_RANGE);
    EXPECT_EQ(tokenFlags() & kCounterFlags, 0u);

    EXPECT_EQ(loginAs(f, s, CKU_USER, "9999"), CKR_PIN_INCORRECT);
    // The counter goes from three tries to two (low), to one (low and final try), to none
    // (locked).
    EXPECT_EQ(tokenFlags() & kCounterFlags, CKF_USER_PIN_COUNT_LOW);
    EXPECT_EQ(loginAs(f, s, CKU_USER, "9999"), CKR_PIN_INCORRECT);
    EXPECT_EQ(tokenFlags() & kCounterFlags, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
    EXPECT_EQ(loginAs(f, s, CKU_USER, "9999"), CKR_PIN_INCORRECT);
    EXPECT_TRUE(tokenFlags() & CKF_USER_PIN_LOCKED);
    // The right PIN is refused too once the counter is used up.
    EXPECT_EQ(loginAs(f, s, CKU_USER, "1234"), CKR_PIN_LOCKED);

    // A read-only session keeps the security officer out; the unblocking code logs in.
    CK_SESSION_HANDLE ro = open(false);
    // The code is the right one, so the refusal can come only from the open read-only session.
    EXPECT_EQ(loginAs(f, s, CKU_SO, "12345678"), CKR_SESSION_READ_ONLY_EXISTS);
    ASSERT_EQ(f->C_CloseSession(ro), CKR_OK);
    EXPECT_EQ(loginAs(f, s, CKU_SO, "87654321"), CKR_PIN_INCORRECT);
    ASSERT_EQ(loginAs(f, s, CKU_SO, "12345678"), CKR_OK);
    CK_SESSION_INFO info;
    ASSERT_EQ(f->C_GetSessionInfo(s, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_SO_FUNCTIONS);
    Bytes newPin = text("4321");
    // C_InitPIN needs the security officer's login and no old PIN. The logout after it makes room
    // for the user's login.
    ASSERT_EQ(f->C_InitPIN(s, newPin.data(), newPin.size()), CKR_OK);
    ASSERT_EQ(f->C_Logout(s), CKR_OK);
    EXPECT_EQ(tokenFlags() & kCounterFlags, 0u);

    EXPECT_EQ(loginAs(f, s, CKU_USER, "1234"), CKR_PIN_INCORRECT);
    ASSERT_EQ(loginAs(f, s, CKU_USER, "4321"), CKR_OK);
    EXPECT_EQ(loginAs(f, s, CKU_USER, "4321"), CKR_USER_ALREADY_LOGGED_IN);
    Bytes signature;
    // A signature shows that the card itself accepted the new PIN.
    EXPECT_EQ(sign(s, privateKey(s, 0x45), {CKM_SHA256_RSA_PKCS, nullptr, 0}, text("x"), signature),
              CKR_OK);
}

TEST_F(ModuleTest, SetPinNeedsAReadWriteSessionAndChangesTheCardsPin) {
    CK_SESSION_HANDLE ro = open(false);
    Bytes oldPin = text("1234"), newPin = text("56789"), shortPin = text("567");
    // The old PIN is right and the new one long enough, leaving the session type as the one reason
    // to fail.
    EXPECT_EQ(f->C_SetPIN(ro, oldPin.data(), oldPin.size(), newPin.data(), newPin.size()),
              CKR_SESSION_READ_ONLY);
    CK_SESSION_HANDLE rw = open(true);
    EXPECT_EQ(f->C_SetPIN(rw, oldPin.data(), oldPin.size(), shortPin.data(), shortPin.size()),
              CKR_PIN_LEN_RANGE);
    Bytes wrong = text("0000");
    EXPECT_EQ(f->C_SetPIN(rw, wrong.data(), wrong.size(), newPin.data(), newPin.size()),
              CKR_PIN_INCORRECT);
    ASSERT_EQ(f->C_SetPIN(rw, oldPin.data(), oldPin.size(), newPin.data(), newPin.size()), CKR_OK);
    // The change was made through the other session, and the old PIN now fails here as well.
    EXPECT_EQ(loginAs(f, ro, CKU_USER, "1234"), CKR_PIN_INCORRECT);
    EXPECT_EQ(loginAs(f, ro, CKU_USER, "56789"), CKR_OK);
    // The login is the slot's: every session of it is logged in.
    CK_SESSION_INFO info;
    ASSERT_EQ(f->C_GetSessionInfo(rw, &info), CKR_OK);
    EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
}

TEST_F(ModuleTest, PinIsNotTakenAsNulTerminated) {
    CK_SESSION_HANDLE s = open();
    const uint8_t pin[] = {'1', '2', '3', '4', '5'};  // the PIN is the first four
    // Reading on past the given length would take 12345 and fail.
    ASSERT_EQ(f->C_Login(s, CKU_USER, const_cast<uint8_t*>(pin), 4), CKR_OK);
}

TEST_F(ModuleTest, LastClosedSessionLogsOut) {
    CK_SESSION_HANDLE s = open();
    login(s);
    ASSERT_EQ(f->C_CloseSession(s), CKR_OK);
    CK_SESSION_HANDLE again = open();
    // No C_Logout was called: closing the last session has to end the login.
    EXPECT_TRUE(findObjects(again, CKO_PRIVATE_KEY).empty());
}

}  // namespace
}  // namespace p11test
