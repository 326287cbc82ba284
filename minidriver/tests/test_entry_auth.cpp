// The authentication entry points on a real virtual card: argument checks before any command,
// attempts left, blocking, session PIN flags, PIN change, and the refused functions.
#include <cstring>

#include "sim_fixture.h"

namespace romini_test {
namespace {

class RominiAuth : public EntryCardTest {
  protected:
    DWORD AuthenticatePin(const WCHAR* user, const char* pin, DWORD* attempts = nullptr) {
        return CardAuthenticatePin(Data(), (LPWSTR)user, (PBYTE)pin,
                                   pin ? (DWORD)std::strlen(pin) : 0, attempts);
    }
    DWORD Change(const char* current, const char* next, DWORD* attempts = nullptr,
                 DWORD flags = CARD_AUTHENTICATE_PIN_PIN, DWORD retries = 0) {
        return CardChangeAuthenticator(Data(), (LPWSTR)VX_W("user"), (PBYTE)current,
                                       (DWORD)std::strlen(current), (PBYTE)next,
                                       (DWORD)std::strlen(next), retries, flags, attempts);
    }
    size_t Verifies() const {
        size_t n = 0;
        for (const Bytes& c : Commands())
            n += c.size() > 1 && c[1] == 0x20;
        return n;
    }
};

TEST_F(RominiAuth, ArgumentRefusalsSendNothing) {
    BYTE pin[] = {'1', '2', '3', '4'};
    const DWORD bad = kInvalidParameter;
    EXPECT_EQ(CardAuthenticatePin(nullptr, nullptr, pin, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), nullptr, pin, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), (LPWSTR)VX_W("user"), nullptr, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), (LPWSTR)VX_W("user"), pin, 0, nullptr), bad);
    EXPECT_EQ(AuthenticatePin(VX_W("User"), "1234"), bad);
    EXPECT_EQ(AuthenticatePin(VX_W("admin"), "1234"), bad);
    EXPECT_EQ(AuthenticatePin(VX_W("user "), "1234"), bad);
    EXPECT_EQ(CardAuthenticateEx(Data(), 2, 0, pin, 4, nullptr, nullptr, nullptr), bad);
    EXPECT_EQ(CardAuthenticateEx(Data(), 1, 0, nullptr, 4, nullptr, nullptr, nullptr), bad);
    const DWORD both = CARD_AUTHENTICATE_SESSION_PIN | CARD_AUTHENTICATE_GENERATE_SESSION_PIN;
    for (DWORD flags : {(DWORD)CARD_AUTHENTICATE_SESSION_PIN,
                        (DWORD)CARD_AUTHENTICATE_GENERATE_SESSION_PIN, both}) {
        PBYTE session = (PBYTE)1;
        DWORD cbSession = 7;
        EXPECT_EQ(CardAuthenticateEx(Data(), 1, flags, pin, 4, &session, &cbSession, nullptr),
                  kUnsupported);
        EXPECT_EQ(session, (PBYTE)1);
        EXPECT_EQ(cbSession, 7u);
    }
    EXPECT_EQ(Change("1234", "5678", nullptr, 1), bad);
    EXPECT_EQ(Change("1234", "5678", nullptr, CARD_AUTHENTICATE_PIN_PIN, 3), bad);
    EXPECT_EQ(
        CardChangeAuthenticator(Data(), (LPWSTR)VX_W("user"), nullptr, 4, pin, 4, 0, 2, nullptr),
        bad);
    EXPECT_EQ(
        CardChangeAuthenticator(Data(), (LPWSTR)VX_W("user"), pin, 4, nullptr, 4, 0, 2, nullptr),
        bad);
    EXPECT_EQ(CardChangeAuthenticator(Data(), (LPWSTR)VX_W("admin"), pin, 4, pin, 4, 0, 2, nullptr),
              bad);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(RominiAuth, VerifyCountsDownAndBlocks) {
    DWORD attempts = 0;
    EXPECT_EQ(AuthenticatePin(VX_W("user"), "1234", &attempts), kOk);
    EXPECT_EQ(attempts, kNoAttempts);
    EXPECT_EQ(AuthenticatePin(VX_W("user"), "9999", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 2u);
    EXPECT_EQ(VerifyUserPin("9999", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
    EXPECT_EQ(VerifyUserPin("9999", nullptr), kWrongChv);
    EXPECT_EQ(VerifyUserPin("1234", &attempts), kChvBlocked);
}

TEST_F(RominiAuth, LengthsCheckedBeforeAnyVerify) {
    DWORD attempts = 5;
    EXPECT_EQ(VerifyUserPin("123", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 5u);
    EXPECT_EQ(Verifies(), 0u);
    // 0x40 and other unknown flag bits are ignored.
    EXPECT_EQ(CardAuthenticateEx(Data(), 1, 0x40, (PBYTE) "1234", 4, nullptr, nullptr, nullptr),
              kOk);
    EXPECT_EQ(Verifies(), 1u);
}

TEST_F(RominiAuth, ChangeThenOldPinRefused) {
    DWORD attempts = 0;
    ASSERT_EQ(Change("1234", "24680"), kOk);
    EXPECT_EQ(VerifyUserPin("24680"), kOk);
    EXPECT_EQ(VerifyUserPin("1234", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 2u);
    EXPECT_EQ(Change("1111", "2222", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
}

TEST(RominiAuthRefusals, RefuseWhateverTheArguments) {
    EXPECT_EQ(CardGetChallenge(nullptr, nullptr, nullptr), kUnsupported);
    EXPECT_EQ(CardAuthenticateChallenge(nullptr, nullptr, 0, nullptr), kUnsupported);
    EXPECT_EQ(CardDeauthenticate(nullptr, nullptr, 0), kUnsupported);
    EXPECT_EQ(CardGetChallengeEx(nullptr, 0, nullptr, nullptr, 0), kUnsupported);
    EXPECT_EQ(CardDeauthenticateEx(nullptr, 0, 0), kUnsupported);
    EXPECT_EQ(CardChangeAuthenticatorEx(nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0, nullptr),
              kUnsupported);
    EXPECT_EQ(CardUnblockPin(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0), kUnsupported);
}

}  // namespace
}  // namespace romini_test
