// The authentication entry points on a real virtual card: argument checks before any command,
// attempts left, blocking, session PIN flags, PIN change, and the refused functions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log_lines.h"
#include "pkcs15/codec.h"
#include "sim_fixture.h"

namespace romini_test {
namespace {

// Runs the PIN verification and PIN change entry points against a virtual card and checks four
// things: the return code, the attempts output, the log lines and the commands the card received.
// The fixture's helpers fill in casts and lengths, so a test names only what it varies. An
// argument refusal must leave the command list empty. Wrong PINs use up the card's try counter,
// which all these entry points share, so the order of calls within a test decides the counts it
// expects.
class RominiAuth : public EntryCardTest {
  protected:
    // The length leaves out the terminator, and a null pin gets length 0 because strlen must not
    // run on it.
    DWORD AuthenticatePin(const WCHAR* user, const char* pin, DWORD* attempts = nullptr) {
        return CardAuthenticatePin(Data(), (LPWSTR)user, (PBYTE)pin,
                                   pin ? (DWORD)std::strlen(pin) : 0, attempts);
    }
    // The default flags and retry count are the accepted combination, so a test overrides one of
    // them to provoke a refusal. Both PINs must be non-null because strlen runs on each; the null
    // cases call the entry point directly.
    DWORD Change(const char* current, const char* next, DWORD* attempts = nullptr,
                 DWORD flags = CARD_AUTHENTICATE_PIN_PIN, DWORD retries = 0) {
        return CardChangeAuthenticator(Data(), (LPWSTR)VX_W("user"), (PBYTE)current,
                                       (DWORD)std::strlen(current), (PBYTE)next,
                                       (DWORD)std::strlen(next), retries, flags, attempts);
    }
    size_t Verifies() const {
        size_t n = 0;
        // The second byte of a command is its instruction, and 0x20 is VERIFY in ISO 7816-4. The
        // size test comes first so that a one-byte command is not indexed past its end.
        for (const Bytes& c : Commands())
            n += c.size() > 1 && c[1] == 0x20;
        return n;
    }
};

TEST_F(RominiAuth, ArgumentRefusalsSendNothing) {
    // There is no terminator here, so this array goes to the entry points directly with an
    // explicit length of 4, not through the strlen helpers.
    BYTE pin[] = {'1', '2', '3', '4'};
    const DWORD bad = kInvalidParameter;
    EXPECT_EQ(CardAuthenticatePin(nullptr, nullptr, pin, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), nullptr, pin, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), (LPWSTR)VX_W("user"), nullptr, 4, nullptr), bad);
    EXPECT_EQ(CardAuthenticatePin(Data(), (LPWSTR)VX_W("user"), pin, 0, nullptr), bad);
    // The user name must match exactly: a capital letter, another role and a trailing space are
    // each refused.
    EXPECT_EQ(AuthenticatePin(VX_W("User"), "1234"), bad);
    EXPECT_EQ(AuthenticatePin(VX_W("admin"), "1234"), bad);
    EXPECT_EQ(AuthenticatePin(VX_W("user "), "1234"), bad);
    EXPECT_EQ(CardAuthenticateEx(Data(), 2, 0, pin, 4, nullptr, nullptr, nullptr), bad);
    EXPECT_EQ(CardAuthenticateEx(Data(), 1, 0, nullptr, 4, nullptr, nullptr, nullptr), bad);
    const DWORD both = CARD_AUTHENTICATE_SESSION_PIN | CARD_AUTHENTICATE_GENERATE_SESSION_PIN;
    for (DWORD flags : {(DWORD)CARD_AUTHENTICATE_SESSION_PIN,
                        (DWORD)CARD_AUTHENTICATE_GENERATE_SESSION_PIN, both}) {
        // Marker values, never dereferenced: finding 1 and 7 again afterwards shows that the
        // refused call wrote to neither output.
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
    // Covers every call above at once, so a single command sent by any of them fails the test.
    EXPECT_TRUE(Commands().empty());
}

TEST_F(RominiAuth, VerifyCountsDownAndBlocks) {
    env.EnableLog();
    DWORD attempts = 0;
    // Success writes kNoAttempts over the initial 0, so a caller cannot take the output for a
    // count of tries left.
    EXPECT_EQ(AuthenticatePin(VX_W("user"), "1234", &attempts), kOk);
    EXPECT_EQ(attempts, kNoAttempts);
    EXPECT_EQ(AuthenticatePin(VX_W("user"), "9999", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 2u);
    // This helper goes through CardAuthenticateEx, yet the count continues from the previous call,
    // 2 to 1, because both entry points draw on the same counter on the card.
    EXPECT_EQ(VerifyUserPin("9999", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
    // The third wrong PIN: the card answers 63 C0, no attempt left.
    env.ClearLog();
    EXPECT_EQ(VerifyUserPin("9999", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 0u);
    const std::vector<std::string> lines = LogLines(env);
    // Searched for in the whole log because the card's status is not the last line; the exit line
    // checked next comes after it.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "CardOSAuthenticatePin|SCardTransmit Failed: [0x63][0xC0]"),
              lines.end());
    EXPECT_EQ(lines.back(), ExitLine("CardAuthenticateEx()", kWrongChv));
    // Preset to 7 so that kNoAttempts below proves a write. Even the right PIN is now refused, and
    // with another code: the try that uses up the counter returns kWrongChv with 0 left, later
    // ones return kChvBlocked with no count.
    attempts = 7;
    EXPECT_EQ(VerifyUserPin("1234", &attempts), kChvBlocked);
    EXPECT_EQ(attempts, kNoAttempts);
}

// Case i breaks its own argument and, before it, those of every later case: the refusal must
// name case i's argument, which only holds when the checks run in this order.
TEST_F(RominiAuth, ArgumentChecksInOrder) {
    // The defaults pass every argument check, so a refusal can only come from the changes a case
    // applies.
    struct Args {
        const WCHAR* user = VX_W("user");
        const char* current = "1234";
        DWORD cbCurrent = 4;
        const char* next = "5678";
        DWORD flags = CARD_AUTHENTICATE_PIN_PIN;
        DWORD retries = 0;
        PIN_ID pinId = 1;
    };
    struct Case {
        const char* tag;
        // A plain function pointer is enough because the lambdas in the tables capture nothing.
        void (*change)(Args&);
        DWORD expected;
        const char* line;
    };
    const Case verify[] = {
        {"CardAuthenticatePin()", [](Args& a) { a.user = nullptr; }, kInvalidParameter,
         "Invalid parameter [pwszUserId]"},
        {"CardAuthenticatePin()", [](Args& a) { a.current = nullptr; }, kInvalidParameter,
         "Invalid parameter [pbPin]"},
        {"CardAuthenticatePin()", [](Args& a) { a.cbCurrent = 0; }, kInvalidParameter,
         "Invalid parameter [cbPin]"},
        {"CardAuthenticatePin()", [](Args& a) { a.user = VX_W("admin"); }, kInvalidParameter,
         "Invalid parameter value [pwszUserId]"},
    };
    // Refusals here carry two codes: a bad PinId or PIN pointer is an invalid parameter, a session
    // PIN flag is unsupported.
    const Case verifyEx[] = {
        {"CardAuthenticateEx()", [](Args& a) { a.pinId = 2; }, kInvalidParameter,
         "Invalid parameter [PinId]:[0x02]"},
        {"CardAuthenticateEx()", [](Args& a) { a.current = nullptr; }, kInvalidParameter,
         "Invalid parameter [pbPinData]"},
        {"CardAuthenticateEx()",
         [](Args& a) {
             // Sets both bits, 0x20000000 and 0x10000000, hence 0x30000000 in the expected line.
             // That line names only the session PIN flag, which shows it is tested before the
             // generate flag.
             a.flags = CARD_AUTHENTICATE_SESSION_PIN | CARD_AUTHENTICATE_GENERATE_SESSION_PIN;
         },
         kUnsupported, "[CARD_AUTHENTICATE_SESSION_PIN] Not supported. [dwFlags]=[0x30000000]"},
        {"CardAuthenticateEx()", [](Args& a) { a.flags = CARD_AUTHENTICATE_GENERATE_SESSION_PIN; },
         kUnsupported,
         "[CARD_AUTHENTICATE_GENERATE_SESSION_PIN] Not supported. [dwFlags]=[0x10000000]"},
    };
    const Case change[] = {
        {"CardChangeAuthenticator()", [](Args& a) { a.user = nullptr; }, kInvalidParameter,
         "Invalid parameter [pwszUserId]"},
        {"CardChangeAuthenticator()", [](Args& a) { a.current = nullptr; }, kInvalidParameter,
         "Invalid parameter [pbCurrentAuthenticator]"},
        {"CardChangeAuthenticator()", [](Args& a) { a.next = nullptr; }, kInvalidParameter,
         "Invalid parameter [pbNewAuthenticator]"},
        {"CardChangeAuthenticator()", [](Args& a) { a.user = VX_W("User"); }, kInvalidParameter,
         "Invalid parameter value [pwszUserId]"},
        {"CardChangeAuthenticator()", [](Args& a) { a.flags = 1; }, kInvalidParameter,
         "Invalid parameter [dwFlags]"},
        {"CardChangeAuthenticator()", [](Args& a) { a.retries = 3; }, kInvalidParameter,
         "Invalid parameter [cRetryCount]"},
    };
    // Picks the entry point by the tag that also starts its log lines; a tag matching neither
    // comparison goes to CardChangeAuthenticator. The default flags value belongs to that
    // function, so for CardAuthenticateEx it is turned into 0.
    auto call = [&](const char* tag, const Args& a) {
        const std::string t = tag;
        if (t == "CardAuthenticatePin()")
            return CardAuthenticatePin(Data(), (LPWSTR)a.user, (PBYTE)a.current, a.cbCurrent,
                                       nullptr);
        if (t == "CardAuthenticateEx()")
            return CardAuthenticateEx(Data(), a.pinId,
                                      a.flags == CARD_AUTHENTICATE_PIN_PIN ? 0 : a.flags,
                                      (PBYTE)a.current, a.cbCurrent, nullptr, nullptr, nullptr);
        return CardChangeAuthenticator(Data(), (LPWSTR)a.user, (PBYTE)a.current, a.cbCurrent,
                                       (PBYTE)a.next, 4, a.retries, a.flags, nullptr);
    };
    env.EnableLog();
    // Copying the arrays into vectors gives tables of different lengths one type, so a single loop
    // can walk them.
    for (const auto& table : {std::vector<Case>(std::begin(verify), std::end(verify)),
                              std::vector<Case>(std::begin(verifyEx), std::end(verifyEx)),
                              std::vector<Case>(std::begin(change), std::end(change))}) {
        for (size_t i = 0; i < table.size(); ++i) {
            Args a;
            // Runs from the last case down to i, so case i's change is applied last and wins when
            // two cases set the same field. In the first table with i = 0, user becomes "admin"
            // from case 3 and then null from case 0. The comparison happens before the decrement,
            // so the unsigned index cannot wrap inside the body.
            for (size_t j = table.size(); j-- > i;)
                table[j].change(a);
            env.ClearLog();
            const Case& c = table[i];
            EXPECT_EQ(call(c.tag, a), c.expected) << c.line;
            const Refusal r = LastRefusal(env);
            EXPECT_EQ(r.error, std::string(c.tag) + "|" + c.line);
            EXPECT_EQ(r.exit, ExitLine(c.tag, c.expected));
        }
    }
    EXPECT_TRUE(Commands().empty());
}

TEST_F(RominiAuth, LengthsCheckedBeforeAnyVerify) {
    DWORD attempts = 5;
    // Three digits are too short: the answer is the wrong-PIN code, but no try is spent and the
    // attempts output keeps its 5.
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
    // The new PIN is longer than the old one, so the change must carry each length separately.
    ASSERT_EQ(Change("1234", "24680"), kOk);
    EXPECT_EQ(VerifyUserPin("24680"), kOk);
    EXPECT_EQ(VerifyUserPin("1234", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 2u);
    // A wrong current PIN given to the change function spends a try from the same counter, taking
    // it from 2 to 1.
    EXPECT_EQ(Change("1111", "2222", &attempts), kWrongChv);
    EXPECT_EQ(attempts, 1u);
}

// The entry card with its AODF rewritten: the PIN objects in the order of `order` (references),
// the entry of reference 2 (the unblocking code on the card) flagged `flags2` instead.
simcard::CardModel WithAodf(std::vector<uint8_t> order, uint32_t flags2) {
    simcard::CardModel model = EntryModel();
    auto pins = pkcs15::decode_directory(pkcs15::ObjectClass::Pin,
                                         model.find(simcard::layout::kAodf)->data);
    std::vector<pkcs15::Object> entries;
    // The outer loop follows `order`, so the rewritten directory does too, and a reference not
    // listed is dropped: {2} leaves no user PIN entry. Only the directory changes, not the PINs on
    // the card.
    for (uint8_t reference : order)
        for (pkcs15::Object o : *pins.value)
            if (o.pin.reference == reference) {
                // `o` is a copy, so the decoded list stays as it was. The unblocking flag is
                // cleared first; with kSoPin the entry is then flagged as SO PIN only, with
                // kUnblockingPin it ends up flagged as unblocking.
                if (reference == 2)
                    o.pin.flags = (o.pin.flags & ~pkcs15::pin_flags::kUnblockingPin) | flags2;
                entries.push_back(o);
            }
    model.put_file(simcard::layout::kAodf, pkcs15::encode_directory(entries));
    return model;
}

// A PIN object the AODF flags as unblocking or SO PIN never receives the user's PIN: the user
// PIN is the first entry that is neither; without one, no PIN command reaches the card.
TEST_F(RominiAuth, TheUserPinIsNeverSentToAnUnblockingOrSoPin) {
    using namespace pkcs15::pin_flags;
    const struct {
        const char* name;
        std::vector<uint8_t> order;
        uint32_t flags2;
        bool hasUserPin;
    } cards[] = {
        {"as written: user PIN, unblocking code", {1, 2}, kUnblockingPin, true},
        {"unblocking code first", {2, 1}, kUnblockingPin, true},
        {"SO PIN first", {2, 1}, kSoPin, true},
        {"unblocking code only", {2}, kUnblockingPin, false},
        {"SO PIN only", {2}, kSoPin, false},
    };
    const std::string noUserPin = "No user PIN: the AODF lists only unblocking or SO PINs";
    env.EnableLog();
    for (const auto& c : cards) {
        SCOPED_TRACE(c.name);
        // Each round loads a new card, so the tries spent in the round before do not carry over.
        ASSERT_EQ(Load(WithAodf(c.order, c.flags2)), kOk);
        card->resetCounts();
        const DWORD refusedOr = c.hasUserPin ? kOk : kUnexpected;
        EXPECT_EQ(VerifyUserPin("1234"), refusedOr);
        EXPECT_EQ(AuthenticatePin(VX_W("user"), "1234"), refusedOr);
        // Changes the PIN to itself, so "1234" stays the right PIN.
        EXPECT_EQ(Change("1234", "1234"), refusedOr);
        // Three wrong PINs, each through another entry point.
        const DWORD wrongOr = c.hasUserPin ? kWrongChv : kUnexpected;
        env.ClearLog();
        EXPECT_EQ(VerifyUserPin("12345678"), wrongOr);
        EXPECT_EQ(AuthenticatePin(VX_W("user"), "12345678"), wrongOr);
        EXPECT_EQ(Change("12345678", "1234"), wrongOr);
        const std::vector<std::string> lines = LogLines(env);
        // Without a user PIN each of the three calls must log the message once; with one it must
        // not appear at all.
        EXPECT_EQ(std::count_if(
                      lines.begin(), lines.end(),
                      [&](const std::string& l) { return l.find(noUserPin) != std::string::npos; }),
                  c.hasUserPin ? 0 : 3);

        const simcard::CardModel after = virtualCard->snapshot();
        const simcard::FileNode* app = after.find(simcard::layout::kApp);
        EXPECT_EQ(app->pin(2)->tries_left, app->pin(2)->max_tries);
        // Three wrong PINs take the user PIN from 3 to 0; where the directory lists no user PIN,
        // the counter must still be at 3.
        EXPECT_EQ(app->pin(1)->tries_left, c.hasUserPin ? 0 : 3);
        if (!c.hasUserPin) {
            EXPECT_TRUE(Commands().empty());
        }
        // The fourth byte is P2, which names the PIN in a VERIFY. 0x82 is 0x80 | 2, a specific
        // reference to PIN 2; commands too short to have a P2 count as 0.
        for (const Bytes& command : Commands())
            EXPECT_NE(command.size() > 3 ? command[3] : 0, 0x82) << ToHex(command);
    }
}

// Needs no card or fixture: with null contexts the answer is still "unsupported" and not "invalid
// parameter", so these functions must refuse before looking at any argument.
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
