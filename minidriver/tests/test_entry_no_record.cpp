// Every entry point on a context whose card load failed: CardAcquireContext released the state
// record but left the host's function table filled. A host should not call then; each entry
// point that works on the card context refuses with SCARD_E_INVALID_HANDLE and one error line,
// the others answer as always, and nothing reads through the missing record.
#include <functional>

#include "card_fixture.h"
#include "log_lines.h"

namespace romini_test {
namespace {

// Runs a table of entry point calls against card data whose pvVendorSpecific is null. Each row
// holds the call, its log tag and the code it must return: kNoContext where the record is needed,
// the usual answer elsewhere. One test reaches that state through a failed load, the other by
// deleting a good context. Across the table no command may reach the card and no host block may
// stay allocated.
constexpr DWORD kNoContext = (DWORD)SCARD_E_INVALID_HANDLE;

// std::function is needed because some of the lambdas capture the user name. The tag is both the
// start of the expected log line and the label of a failed check.
struct Call {
    const char* tag;
    std::function<DWORD(CARD_DATA&)> call;
    DWORD expected;
};

// Arguments a live context would accept, so only the missing record can refuse the call.
std::vector<Call> EveryEntryPoint() {
    // These are static because the lambdas run after this function has returned; they can then use
    // the buffers without capturing them. `user` is a local pointer, so the lambdas that need it
    // copy it.
    static BYTE pin[] = {'1', '2', '3', '4'};
    static BYTE newPin[] = {'5', '6', '7', '8'};
    static BYTE data[256];
    static PBYTE pb;
    static DWORD cb;
    static BYTE buffer[64];
    static CARD_SIGNING_INFO sign;
    static CARD_RSA_DECRYPT_INFO decrypt;
    static CARD_CAPABILITIES caps;
    static CARD_KEY_SIZES sizes;
    static CARD_FREE_SPACE_INFO free;
    static CONTAINER_INFO info;
    LPWSTR user = (LPWSTR)VX_W("user");
    // Statics keep their contents between calls, so the struct is cleared before its fields are
    // set again.
    sign = {};
    sign.dwVersion = 2;
    sign.dwKeySpec = AT_SIGNATURE;
    sign.aiHashAlg = CALG_SHA1;
    sign.pbData = data;
    // 20 bytes is the length of a SHA-1 digest, matching the algorithm set above.
    sign.cbData = 20;
    decrypt = {};
    decrypt.dwVersion = 1;
    decrypt.dwKeySpec = AT_KEYEXCHANGE;
    decrypt.pbData = data;
    // 128 bytes is one block for a 1024-bit RSA key.
    decrypt.cbData = 128;
    // CardDeleteContext comes first and succeeds even without a record. Nearly all later rows call
    // through the same function table, so deleting must leave those pointers in place;
    // CardDeauthenticate is called by its own name instead.
    return {
        {"CardDeleteContext()", [](CARD_DATA& d) { return d.pfnCardDeleteContext(&d); }, kOk},
        {"CardQueryCapabilities()",
         [](CARD_DATA& d) { return d.pfnCardQueryCapabilities(&d, &caps); }, kNoContext},
        {"CardDeleteContainer()", [](CARD_DATA& d) { return d.pfnCardDeleteContainer(&d, 0, 0); },
         kUnsupported},
        {"CardCreateContainer()",
         [](CARD_DATA& d) { return d.pfnCardCreateContainer(&d, 0, 0, 0, 0, nullptr); },
         kUnsupported},
        {"CardGetContainerInfo()",
         [](CARD_DATA& d) { return d.pfnCardGetContainerInfo(&d, 0, 0, &info); }, kNoContext},
        {"CardAuthenticatePin()",
         [user](CARD_DATA& d) { return d.pfnCardAuthenticatePin(&d, user, pin, 4, &cb); },
         kNoContext},
        {"CardGetChallenge()", [](CARD_DATA& d) { return d.pfnCardGetChallenge(&d, &pb, &cb); },
         kUnsupported},
        {"CardAuthenticateChallenge()",
         [](CARD_DATA& d) { return d.pfnCardAuthenticateChallenge(&d, data, 8, &cb); },
         kUnsupported},
        {"CardUnblockPin()",
         [user](CARD_DATA& d) { return d.pfnCardUnblockPin(&d, user, pin, 4, newPin, 4, 0, 0); },
         kUnsupported},
        {"CardChangeAuthenticator()",
         [user](CARD_DATA& d) {
             return d.pfnCardChangeAuthenticator(&d, user, pin, 4, newPin, 4, 0,
                                                 CARD_AUTHENTICATE_PIN_PIN, &cb);
         },
         kNoContext},
        {"CardDeauthenticate()", [user](CARD_DATA& d) { return CardDeauthenticate(&d, user, 0); },
         kUnsupported},
        {"CardCreateDirectory()",
         [](CARD_DATA& d) { return d.pfnCardCreateDirectory(&d, (LPSTR) "dir", InvalidDirAc); },
         kUnsupported},
        {"CardDeleteDirectory()",
         [](CARD_DATA& d) { return d.pfnCardDeleteDirectory(&d, (LPSTR) "dir"); }, kUnsupported},
        {"CardCreateFile()",
         [](CARD_DATA& d) {
             return d.pfnCardCreateFile(&d, nullptr, (LPSTR) "file", 4, InvalidAc);
         },
         kUnsupported},
        {"CardReadFile()",
         [](CARD_DATA& d) { return d.pfnCardReadFile(&d, nullptr, (LPSTR) "cardid", 0, &pb, &cb); },
         kNoContext},
        {"CardWriteFile()",
         [](CARD_DATA& d) { return d.pfnCardWriteFile(&d, nullptr, (LPSTR) "cardcf", 0, data, 6); },
         kUnsupported},
        {"CardDeleteFile()",
         [](CARD_DATA& d) { return d.pfnCardDeleteFile(&d, nullptr, (LPSTR) "cardcf", 0); },
         kUnsupported},
        {"CardEnumFiles()",
         [](CARD_DATA& d) {
             // A local is enough here because it is used only while the lambda runs.
             LPSTR names = nullptr;
             return d.pfnCardEnumFiles(&d, nullptr, &names, &cb, 0);
         },
         kUnsupported},
        {"CardGetFileInfo()",
         [](CARD_DATA& d) {
             CARD_FILE_INFO fileInfo = {};
             return d.pfnCardGetFileInfo(&d, nullptr, (LPSTR) "cardid", &fileInfo);
         },
         kUnsupported},
        {"CardQueryFreeSpace()", [](CARD_DATA& d) { return d.pfnCardQueryFreeSpace(&d, 0, &free); },
         kNoContext},
        {"CardQueryKeySizes()",
         [](CARD_DATA& d) { return d.pfnCardQueryKeySizes(&d, AT_SIGNATURE, 0, &sizes); },
         kNoContext},
        {"CardSignData()", [](CARD_DATA& d) { return d.pfnCardSignData(&d, &sign); }, kNoContext},
        {"CardRSADecrypt()", [](CARD_DATA& d) { return d.pfnCardRSADecrypt(&d, &decrypt); },
         kNoContext},
        {"CardConstructDHAgreement()",
         [](CARD_DATA& d) { return d.pfnCardConstructDHAgreement(&d, nullptr); }, kUnsupported},
        {"CardDeriveKey()", [](CARD_DATA& d) { return d.pfnCardDeriveKey(&d, nullptr); },
         kUnsupported},
        {"CardDestroyDHAgreement()",
         [](CARD_DATA& d) { return d.pfnCardDestroyDHAgreement(&d, 0, 0); }, kUnsupported},
        {"CspGetDHAgreement()",
         [](CARD_DATA& d) { return d.pfnCspGetDHAgreement(&d, nullptr, nullptr, 0); },
         kUnsupported},
        {"CardGetChallengeEx()",
         [](CARD_DATA& d) { return d.pfnCardGetChallengeEx(&d, 1, &pb, &cb, 0); }, kUnsupported},
        {"CardAuthenticateEx()",
         [](CARD_DATA& d) {
             // Flags of 0 and null session PIN outputs ask for a plain verification, so neither a
             // session flag nor an output can be the cause of the refusal.
             return d.pfnCardAuthenticateEx(&d, 1, 0, pin, 4, nullptr, nullptr, &cb);
         },
         kNoContext},
        {"CardChangeAuthenticatorEx()",
         [](CARD_DATA& d) {
             return d.pfnCardChangeAuthenticatorEx(&d, PIN_CHANGE_FLAG_CHANGEPIN, 1, pin, 4, 1,
                                                   newPin, 4, 0, &cb);
         },
         kUnsupported},
        {"CardDeauthenticateEx()", [](CARD_DATA& d) { return d.pfnCardDeauthenticateEx(&d, 2, 0); },
         kUnsupported},
        {"CardGetContainerProperty()",
         [](CARD_DATA& d) {
             // The PIN identifier is a DWORD, so a length of 4 is exactly enough.
             return d.pfnCardGetContainerProperty(&d, 0, CCP_PIN_IDENTIFIER, buffer, 4, &cb, 0);
         },
         kNoContext},
        {"CardSetContainerProperty()",
         [](CARD_DATA& d) {
             return d.pfnCardSetContainerProperty(&d, 0, CCP_PIN_IDENTIFIER, buffer, 4, 0);
         },
         kUnsupported},
        {"CardGetProperty()",
         [](CARD_DATA& d) {
             // A card GUID takes 16 bytes, so the 64-byte buffer cannot cause a refusal for size.
             return d.pfnCardGetProperty(&d, CP_CARD_GUID, buffer, sizeof buffer, &cb, 0);
         },
         kNoContext},
        {"CardSetProperty()",
         [](CARD_DATA& d) { return d.pfnCardSetProperty(&d, CP_PIN_CONTEXT_STRING, buffer, 4, 0); },
         kNoContext},
    };
}

class RominiNoRecord : public CardTest {
  protected:
    void SetUp() override {
        P15Card broken = BasicCard();
        // Without authentication objects in the ODF the load fails with kUnexpected, which is how
        // this fixture gets a context without a record.
        broken.odfHasAuthObjects = false;
        ASSERT_EQ(Load(broken), kUnexpected);
        // The whole fixture rests on this state, so a record that is still there stops the test
        // here instead of letting it call a live context.
        ASSERT_EQ(host->Data().pvVendorSpecific, nullptr);
        // Reset after the load, so commands sent during the failed load do not count against the
        // entry points.
        card->ResetCounters();
        env.EnableLog();
    }
};

TEST_F(RominiNoRecord, EveryEntryPointRefusesOrAnswersAsAlways) {
    const std::vector<Call> calls = EveryEntryPoint();
    // The 35 entry points besides CardAcquireContext.
    EXPECT_EQ(calls.size(), 35u);
    for (const Call& c : calls) {
        // Cleared before each call so that LastRefusal cannot find the line of an earlier one.
        env.ClearLog();
        EXPECT_EQ(c.call(host->Data()), c.expected) << c.tag;
        // Rows with another expected code are checked by return value only; the refusal lines
        // below belong to the missing record.
        if (c.expected != kNoContext) continue;
        const Refusal r = LastRefusal(env);
        // The error names the field and not just pCardData, which tells a missing record apart
        // from a null context.
        EXPECT_EQ(r.error, std::string(c.tag) + "|Invalid parameter [pCardData->pvVendorSpecific]");
        EXPECT_EQ(r.exit, ExitLine(c.tag, kNoContext));
    }
    EXPECT_EQ(card->Commands(), 0u);
    // None of the calls may set up a record again, so the context is as empty at the end as it was
    // at the start.
    EXPECT_EQ(host->Data().pvVendorSpecific, nullptr);
    // Compared with zero because no record is alive; a block still counted here was left over from
    // the failed load or from one of the calls.
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiNoRecord, AfterDeleteTheSameRefusals) {
    // Replaces the failed load from SetUp with a good one, so the record exists before Delete
    // releases it.
    ASSERT_EQ(Load(BasicCard()), kOk);
    ASSERT_EQ(host->Delete(), kOk);
    CARD_FREE_SPACE_INFO free = {};
    PBYTE pb = nullptr;
    DWORD cb = 0;
    // Two entry points stand for the rest: one fills a caller's struct, the other would hand out
    // an allocated block.
    EXPECT_EQ(CardQueryFreeSpace(&host->Data(), 0, &free), kNoContext);
    EXPECT_EQ(CardReadFile(&host->Data(), nullptr, (LPSTR) "cardid", 0, &pb, &cb), kNoContext);
    // The refused read leaves the pointer null, so the host has nothing to free.
    EXPECT_EQ(pb, nullptr);
}

}  // namespace
}  // namespace romini_test
