// CardAcquireContext and CardDeleteContext: argument checks, ATRs and versions, the function
// table, what happens to the record, and the reload when the host changes its handles.
#include <string.h>

#include <algorithm>

#include "card_fixture.h"
#include "log_lines.h"
#include "md_context.h"

namespace romini_test {
namespace {

using RominiContext = CardTest;

TEST_F(RominiContext, AtrsAndVersions) {
    Bytes atr13Plus = kAtr13, atr12Plus = kAtr12, atr12Changed = kAtr12;
    atr13Plus.push_back(0x00);
    atr12Plus.push_back(0x00);
    // Flipping one bit keeps the length at 12, so only a comparison of the contents can refuse
    // this ATR.
    atr12Changed[5] ^= 0x01;
    // A version above 6 is lowered to 6, 4 to 6 are kept, and lower ones are refused and left as
    // they were. The rows with a bad ATR also end at 6, so the version is settled before the ATR
    // is judged. Fourteen bytes or none are an invalid parameter, whereas 13 bytes that match no
    // card are an unknown card.
    const struct {
        const char* name;
        Bytes atr;
        DWORD version;
        DWORD result;
        DWORD versionAfter;
    } cases[] = {
        {"13-byte ATR", kAtr13, 7, kOk, 6},
        {"12-byte ATR", kAtr12, 4, kOk, 4},
        {"version 5", kAtr12, 5, kOk, 5},
        {"version 6", kAtr12, 6, kOk, 6},
        {"13-byte ATR and one more byte", atr13Plus, 7, kInvalidParameter, 6},
        {"12-byte ATR and one more byte", atr12Plus, 7, kUnknownCard, 6},
        {"12-byte ATR with one byte changed", atr12Changed, 7, kUnknownCard, 6},
        {"empty ATR", {}, 7, kInvalidParameter, 6},
        {"version 3", kAtr12, 3, kRevisionMismatch, 3},
        {"version 0", kAtr12, 0, kRevisionMismatch, 0},
    };
    for (const auto& c : cases) {
        Insert(BasicCard(), c.atr);
        host->Data().dwVersion = c.version;
        EXPECT_EQ(host->Acquire(), c.result) << c.name;
        EXPECT_EQ(host->Data().dwVersion, c.versionAfter) << c.name;
        // The record is attached exactly when the call succeeds. Delete runs after refusals too
        // and must then find nothing left to release.
        EXPECT_EQ(host->Data().pvVendorSpecific != nullptr, c.result == kOk) << c.name;
        host->Delete();
        EXPECT_EQ(HostAllocator::LiveBlocks(), 0u) << c.name;
    }
}

// Case i spoils its own field and, before it, those of every later case: the refusal must name
// case i's field, which only holds when the checks run in this order.
TEST_F(RominiContext, ArgumentChecks) {
    // LastRefusal reads the log, so logging has to be on before the first call that is refused.
    env.EnableLog();
    EXPECT_EQ(CardAcquireContext(nullptr, 0), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardAcquireContext()|Invalid parameter [pCardData]");
    Insert(BasicCard());
    // Version 3 is already wrong while the flags are tested, so naming dwFlags first proves that
    // the flags are checked before the version.
    host->Data().dwVersion = 3;
    EXPECT_EQ(host->Acquire(1), kInvalidParameter);
    EXPECT_EQ(LastRefusal(env).error, "CardAcquireContext()|Invalid parameter [dwFlags]");
    EXPECT_EQ(host->Acquire(), kRevisionMismatch);
    EXPECT_EQ(LastRefusal(env).error,
              "CardAcquireContext()|Invalid parameter [pCardData->dwVersion][3]");

    // The three allocator functions share one message, so the log can't tell which of them was
    // null.
    const char* kAllocators =
        "Invalid parameter [pCardData->pfnCspAlloc], [pCardData->pfnCspReAlloc] or "
        "[pCardData->pfnCspFree]";
    const struct {
        const char* name;
        void (*spoil)(CARD_DATA&);
        DWORD result;
        const char* line;
    } cases[] = {
        {"null ATR", [](CARD_DATA& d) { d.pbAtr = nullptr; }, kInvalidParameter,
         "Invalid parameter [pCardData->pbAtr]"},
        {"null card name", [](CARD_DATA& d) { d.pwszCardName = nullptr; }, kInvalidParameter,
         "Invalid parameter [pCardData->pwszCardName]"},
        {"no alloc", [](CARD_DATA& d) { d.pfnCspAlloc = nullptr; }, kInvalidParameter, kAllocators},
        {"no realloc", [](CARD_DATA& d) { d.pfnCspReAlloc = nullptr; }, kInvalidParameter,
         kAllocators},
        {"no free", [](CARD_DATA& d) { d.pfnCspFree = nullptr; }, kInvalidParameter, kAllocators},
        {"no card handle", [](CARD_DATA& d) { d.hScard = 0; }, kInvalidHandle,
         "Invalid parameter [pCardData->hScard]"},
    };
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
        Insert(BasicCard());
        // The body sees j from n - 1 down to i: with n = 6 and i = 4 it spoils 5, then 4. The test
        // comes before the decrement takes effect in the body, so i = 0 ends cleanly although j is
        // unsigned.
        for (size_t j = n; j-- > i;)
            cases[j].spoil(host->Data());
        // Each case must read its own refusal, not one left by the case before.
        env.ClearLog();
        EXPECT_EQ(host->Acquire(), cases[i].result) << cases[i].name;
        EXPECT_EQ(host->Data().dwVersion, 6u) << cases[i].name;
        const Refusal r = LastRefusal(env);
        EXPECT_EQ(r.error, std::string("CardAcquireContext()|") + cases[i].line) << cases[i].name;
        EXPECT_EQ(r.exit, ExitLine("CardAcquireContext()", cases[i].result)) << cases[i].name;
        EXPECT_EQ(host->Data().pvVendorSpecific, nullptr) << cases[i].name;
    }

    // A missing context handle is only noted.
    Insert(BasicCard());
    host->Data().hSCardCtx = 0;
    env.ClearLog();
    EXPECT_EQ(host->Acquire(), kOk);
    // The note is looked for in the whole log, because a successful load may write other lines
    // around it.
    const std::vector<std::string> lines = LogLines(env);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "CardAcquireContext()|[pCardData->hSCardCtx = 0] not Fatal..."),
              lines.end());
    EXPECT_EQ(host->Delete(), kOk);
}

TEST_F(RominiContext, FunctionTableByVersion) {
    // The marker is only compared, never called or read through. Being non-null, it tells a field
    // that was set to null from one that was left alone.
    const void* kUntouched = (const void*)0x1234;
    for (DWORD version : {4u, 5u, 6u, 7u}) {
        Insert(BasicCard());
        CARD_DATA& d = host->Data();
        d.dwVersion = version;
        d.pfnCardDeauthenticate = (PFN_CARD_DEAUTHENTICATE)kUntouched;
        d.pvUnused3 = (LPVOID)kUntouched;
        d.pfnCspUnpadData = (PFN_CSP_UNPAD_DATA)kUntouched;
        // This field belongs to version 7 of the structure. As version 7 is lowered to 6, it keeps
        // the marker even in the last pass.
        d.pfnCardCreateContainerEx = (PFN_CARD_CREATE_CONTAINER_EX)kUntouched;
        ASSERT_EQ(host->Acquire(), kOk);
        EXPECT_EQ(d.pfnCardDeleteContext, &CardDeleteContext);
        EXPECT_EQ(d.pfnCardReadFile, &CardReadFile);
        EXPECT_EQ(d.pfnCardSignData, &CardSignData);
        EXPECT_EQ(d.pfnCardConstructDHAgreement, &CardConstructDHAgreement);
        // Deauthentication isn't offered, and the table says so by overwriting the host's value
        // with null. The next three fields are not written at all.
        EXPECT_EQ(d.pfnCardDeauthenticate, nullptr);
        EXPECT_EQ(d.pvUnused3, kUntouched);
        EXPECT_EQ((const void*)d.pfnCspUnpadData, kUntouched);
        EXPECT_EQ((const void*)d.pfnCardCreateContainerEx, kUntouched);
        // These fields get no marker, so below their version they must be null after the call. At
        // version 4 all four are null, at 5 the first two are filled, and from 6 all of them.
        EXPECT_EQ(d.pfnCardDeriveKey != nullptr, version >= 5) << version;
        EXPECT_EQ(d.pfnCspGetDHAgreement != nullptr, version >= 5) << version;
        EXPECT_EQ(d.pfnCardAuthenticateEx != nullptr, version >= 6) << version;
        EXPECT_EQ(d.pfnCardSetProperty != nullptr, version >= 6) << version;
        if (version >= 6) {
            EXPECT_EQ(d.pfnCardGetProperty, &CardGetProperty);
        }
    }
}

TEST_F(RominiContext, DeleteReleasesEveryHostBlock) {
    P15Card spec = BasicCard();
    spec.certs.push_back({{0x46}, FakeCertificate(900), false, {}});
    ASSERT_EQ(Load(spec), kOk);
    // This guards the zero further down: a load that held no blocks would make that check pass
    // without proving a release.
    EXPECT_GT(HostAllocator::LiveBlocks(), 5u);
    EXPECT_EQ(CardDeleteContext(&host->Data()), kOk);
    EXPECT_EQ(host->Data().pvVendorSpecific, nullptr);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
    EXPECT_EQ(HostAllocator::BadFrees(), 0u);
    // Nothing attached: nothing to do, and still success.
    EXPECT_EQ(CardDeleteContext(&host->Data()), kOk);
    EXPECT_EQ(CardDeleteContext(nullptr), kInvalidParameter);
}

TEST_F(RominiContext, AFailedAllocationOfTheRecord) {
    Insert(BasicCard());
    // Index 0 fails the very first allocation, the record itself. That gives kNoMemory, while a
    // failure later in the load gives kUnexpected, as the next test shows.
    HostAllocator::FailAllocationForTest(0);
    EXPECT_EQ(host->Acquire(), kNoMemory);
    EXPECT_EQ(host->Data().pvVendorSpecific, nullptr);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiContext, ACardThatCannotBeLoadedLeavesNothingBehind) {
    P15Card spec = BasicCard();
    // Without authentication objects the load fails after the record exists, so the record has to
    // be released and detached again before the call returns.
    spec.odfHasAuthObjects = false;
    EXPECT_EQ(Load(spec), kUnexpected);
    EXPECT_EQ(host->Data().pvVendorSpecific, nullptr);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
    EXPECT_NE(host->Data().pfnCardReadFile, nullptr);  // the table stays filled

    // An allocation failing in the middle of the load.
    for (int n = 1; n < 6; ++n) {
        Insert(BasicCard());
        // Counting from 0, n = 1 to 5 lets the record be allocated and fails one of the blocks
        // requested after it.
        HostAllocator::FailAllocationForTest(n);
        EXPECT_EQ(host->Acquire(), kUnexpected) << n;
        EXPECT_EQ(HostAllocator::LiveBlocks(), 0u) << n;
        // The failure is switched off before the next Insert, so that it can't hit the setup of
        // the following case.
        HostAllocator::FailAllocationForTest(-1);
    }
}

TEST_F(RominiContext, AHandleChangeReloadsTheCard) {
    ASSERT_EQ(Load(BasicCard()), kOk);
    // Clearing the counters after the load leaves only the traffic of the check itself, which must
    // be none while the handle is unchanged.
    card->ResetCounters();
    EXPECT_EQ(CheckCardContext(&host->Data()), kOk);
    EXPECT_EQ(card->Commands(), 0u);

    // A handle that differs from the one in the record triggers the reload. The new handle is
    // stored there, otherwise each later check would load the card again.
    host->Data().hScard = reader->Reconnect();
    EXPECT_EQ(CheckCardContext(&host->Data()), kOk);
    EXPECT_GT(card->Commands(), 10u);
    EXPECT_EQ(Md()->hScard, host->Data().hScard);
    EXPECT_EQ(Md()->iCertCount, 1);
    EXPECT_EQ(Md()->iRootCount, 1);
    EXPECT_EQ(Md()->aCerts[0].dwSigKeyBits, 2048u);

    // A reload that fails leaves empty tables, not counts pointing at nothing.
    P15Card broken = BasicCard();
    broken.odfHasAuthObjects = false;
    platform::insert_virtual_card(reader->Name(), broken.Build());
    host->Data().hScard = reader->Reconnect();
    // The failed reload is not reported here: the check returns kOk and callers see a card without
    // certificates, roots or keys. The counts must be zero because the old tables have been
    // released.
    EXPECT_EQ(CheckCardContext(&host->Data()), kOk);
    EXPECT_EQ(Md()->iCertCount, 0);
    EXPECT_EQ(Md()->iRootCount, 0);
    EXPECT_EQ(Md()->iPrKeyCount, 0);
    // The record itself outlives the failed reload, so the normal delete still has to release it.
    EXPECT_EQ(host->Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiContext, EmptyingAFreshRecordReleasesNothing) {
    Insert(BasicCard());
    // The block comes from the host's allocator because CardDeleteContext later gives it back
    // there.
    PMD_CARD_DATA pMd = (PMD_CARD_DATA)HostAllocator::Alloc(sizeof(MD_CARD_DATA));
    // Zeroed pointers and counts stand for a record that nothing has been loaded into yet, and
    // emptying it has to accept them as nothing to free.
    memset(pMd, 0, sizeof *pMd);
    host->Data().pvVendorSpecific = pMd;
    EXPECT_EQ(DeleteCardContext(&host->Data()), kOk);
    // DeleteCardContext empties the record but keeps the block, which is what lets a reload reuse
    // it. CardDeleteContext releases the block as well, so the count then falls from 1 to 0.
    EXPECT_EQ(HostAllocator::LiveBlocks(), 1u);
    EXPECT_EQ(CardDeleteContext(&host->Data()), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace romini_test
