// Properties, capabilities and containers: the property table by exact name, its buffer-size
// codes, the structure sizes of this build, container information, and the refusals.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "entry_cards.h"
#include "log_lines.h"
#include "md_properties.h"

namespace romini_test {
namespace {

// Checks that the property, container and query calls give the right codes, lengths and values for
// a card with two containers, where index 0 and 1 exist and 2 is the first bad one. The fixture
// loads that card before each of its tests, and the calls take their card data from the same host
// object. Several calls read a version out of the caller's buffer before filling it, so what a
// test leaves there is input as well as output. The ordering test also reads the log, since many
// refusals share one code and only the logged text tells which argument was blamed. The last test
// needs no card and no fixture.
class RominiProperties : public CardTest {
  protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a card that
    // did not load.
    void SetUp() override { ASSERT_EQ(Load(TwoContainerCard()), kOk); }

    // The size and the length pointer are passed through unchanged, so a test can claim a size
    // other than the buffer's own or hand in a null pointer. The void pointer lets structures,
    // DWORDs and byte arrays share this helper.
    DWORD Get(const WCHAR* name, void* data, DWORD cb, DWORD* len, DWORD flags = 0) {
        return CardGetProperty(&host->Data(), name, (PBYTE)data, cb, len, flags);
    }
    // Reads a four-byte property. The length is checked only on success, and that check is not
    // fatal, so the caller still gets the return code to compare.
    DWORD GetDword(const WCHAR* name, DWORD* value, DWORD flags = 0) {
        DWORD len = 0;
        DWORD rc = Get(name, value, sizeof *value, &len, flags);
        if (rc == kOk) {
            EXPECT_EQ(len, 4u);
        }
        return rc;
    }
};

TEST_F(RominiProperties, NamesAreLookedUpExactly) {
    BYTE buf[64] = {0};
    DWORD len = 0;
    // The two names differ from the real one only in case and in a trailing space, so a comparison
    // that folds case or trims would accept them. The 64-byte buffer has room to spare, which
    // rules out its size as the cause.
    EXPECT_EQ(Get(VX_W("free space"), buf, sizeof buf, &len), kInvalidParameter);
    EXPECT_EQ(Get(VX_W("Free Space "), buf, sizeof buf, &len), kInvalidParameter);
    // From here each call spoils one argument and keeps the rest valid, so the code can only come
    // from that argument.
    EXPECT_EQ(Get(nullptr, buf, sizeof buf, &len), kInvalidParameter);
    EXPECT_EQ(Get(CP_CARD_FREE_SPACE, nullptr, sizeof buf, &len), kInvalidParameter);
    EXPECT_EQ(Get(CP_CARD_FREE_SPACE, buf, sizeof buf, nullptr), kInvalidParameter);
    EXPECT_EQ(CardGetProperty(nullptr, CP_CARD_FREE_SPACE, buf, 64, &len, 0), kInvalidParameter);
    // The setter must match case too. The correctly spelled name gives kUnsupported in
    // RefusedProperties, so kInvalidParameter here shows that the name was not recognised at all.
    EXPECT_EQ(CardSetProperty(&host->Data(), VX_W("read only mode"), buf, 4, 0), kInvalidParameter);
}

TEST_F(RominiProperties, ValuesAndShortBuffers) {
    struct Case {
        const WCHAR* name;
        // Exact byte count of the value: one byte less must fail, and this many must succeed and
        // be reported as the length.
        DWORD size;
        DWORD shortCode;
    };
    // Free space expects a different short-buffer code from the other rows, so the code has to be
    // kept per property and cannot be one shared value. The sizes are whole DWORDs, for example
    // five of them, 20 bytes, for the key sizes.
    const Case cases[] = {
        {CP_CARD_FREE_SPACE, 16, kInsufficientBuffer},
        {CP_CARD_CAPABILITIES, 12, ERROR_INSUFFICIENT_BUFFER},
        {CP_CARD_KEYSIZES, 20, ERROR_INSUFFICIENT_BUFFER},
        {CP_CARD_READ_ONLY, 4, ERROR_INSUFFICIENT_BUFFER},
        {CP_CARD_CACHE_MODE, 4, ERROR_INSUFFICIENT_BUFFER},
        {CP_SUPPORTS_WIN_X509_ENROLLMENT, 4, ERROR_INSUFFICIENT_BUFFER},
        {CP_CARD_GUID, 16, ERROR_INSUFFICIENT_BUFFER},
        {CP_CARD_LIST_PINS, 4, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases) {
        // Left unset on purpose of the check: these reads have to succeed whatever the buffer
        // holds, unlike PIN and container information, where the incoming version is examined.
        BYTE buf[64];
        DWORD len = 0;
        // Tests both sides of the limit: for free space 15 bytes are refused and 16 accepted.
        EXPECT_EQ(Get(c.name, buf, c.size - 1, &len), c.shortCode);
        EXPECT_EQ(Get(c.name, buf, c.size, &len), kOk);
        EXPECT_EQ(len, c.size);
        // Every one of these but Key Sizes refuses flags.
        const DWORD withFlags = Get(c.name, buf, sizeof buf, &len, AT_SIGNATURE);
        // AT_SIGNATURE serves here as a nonzero flags value. Key Sizes takes a key spec in that
        // argument, so it is the one row that expects success; vx_wcscmp returns 0 for equal
        // names.
        EXPECT_EQ(withFlags, vx_wcscmp(c.name, CP_CARD_KEYSIZES) == 0 ? kOk : kInvalidParameter);
    }
    // Starts at a value that is not expected below, so a read that reports success without writing
    // shows up in the first comparison.
    DWORD v = 7;
    ASSERT_EQ(GetDword(CP_CARD_READ_ONLY, &v), kOk);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(GetDword(CP_SUPPORTS_WIN_X509_ENROLLMENT, &v), kOk);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(GetDword(CP_CARD_CACHE_MODE, &v), kOk);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(GetDword(CP_CARD_LIST_PINS, &v), kOk);
    // A PIN set has bit n for PIN n, so 1 << 1 = 2 lists PIN 1 alone, the same PIN that the
    // containers report.
    EXPECT_EQ(v, 2u);
    // For this property the flags argument names the PIN: 1 is accepted, while 2, a PIN this card
    // does not list, is refused.
    ASSERT_EQ(GetDword(CP_CARD_PIN_STRENGTH_VERIFY, &v, 1), kOk);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(GetDword(CP_CARD_PIN_STRENGTH_VERIFY, &v, 2), kInvalidParameter);

    CARD_FREE_SPACE_INFO free = {};
    DWORD len = 0;
    ASSERT_EQ(Get(CP_CARD_FREE_SPACE, &free, sizeof free, &len), kOk);
    EXPECT_EQ(free.dwMaxKeyContainers, 2u);
    // Both of the two container slots are taken on this card, so none is left.
    EXPECT_EQ(free.dwKeyContainersAvailable, 0u);
    BYTE guid[16];
    ASSERT_EQ(Get(CP_CARD_GUID, guid, 16, &len), kOk);
    EXPECT_EQ(Bytes(guid, guid + 16), Hex("01 02 03 04 05 06 FF FF FF FF FF FF FF FF FF FF"));
}

TEST_F(RominiProperties, KeySizesIgnoreTheKeySpec) {
    CARD_KEY_SIZES a = {}, b = {};
    DWORD len = 0;
    ASSERT_EQ(Get(CP_CARD_KEYSIZES, &a, sizeof a, &len, AT_SIGNATURE), kOk);
    ASSERT_EQ(Get(CP_CARD_KEYSIZES, &b, sizeof b, &len, AT_KEYEXCHANGE), kOk);
    // The structure is five DWORDs without padding, so a byte comparison covers exactly its
    // fields.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    EXPECT_EQ(a.dwMinimumBitlen, 512u);
    EXPECT_EQ(a.dwDefaultBitlen, 1024u);
    EXPECT_EQ(a.dwMaximumBitlen, 16384u);
    // The step has to fit the other limits: 512 + 8 * 64 = 1024 and 512 + 248 * 64 = 16384.
    EXPECT_EQ(a.dwIncrementalBitlen, 64u);
}

TEST_F(RominiProperties, PinInformation) {
    // Pins the layout: nine four-byte members, three of them inside the nested cache policy.
    // Packing or enum-size changes would break the agreement with the host.
    ASSERT_EQ(sizeof(PIN_INFO), 36u);
    PIN_INFO info = {};
    DWORD len = 0;
    // 20 bytes are too few, yet the length comes back as 36, so a caller can allocate that much
    // and ask again.
    EXPECT_EQ(Get(CP_CARD_PIN_INFO, &info, 20, &len, 1), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(len, 36u);
    // The version goes in through the output buffer: 5 is refused and 6 accepted. It therefore has
    // to be set before the call.
    info.dwVersion = 5;
    EXPECT_EQ(Get(CP_CARD_PIN_INFO, &info, sizeof info, &len, 1), kRevisionMismatch);
    info.dwVersion = 6;
    // The version is now right, so this refusal comes from the flags, which name the PIN here: 2
    // is not a PIN of this card.
    EXPECT_EQ(Get(CP_CARD_PIN_INFO, &info, sizeof info, &len, 2), kInvalidParameter);
    ASSERT_EQ(Get(CP_CARD_PIN_INFO, &info, sizeof info, &len, 1), kOk);
    EXPECT_EQ(info.dwVersion, 6u);
    EXPECT_EQ(info.PinType, AlphaNumericPinType);
    EXPECT_EQ(info.PinPurpose, PrimaryCardPin);
    // The test set only the outer version and zeroed the rest, so this 6 must have been written by
    // a call.
    EXPECT_EQ(info.PinCachePolicy.dwVersion, 6u);
    EXPECT_EQ(info.PinCachePolicy.PinCachePolicyType, PinCacheNormal);
}

TEST_F(RominiProperties, RefusedProperties) {
    // These names are known but cannot be read, hence kUnsupported and not the kInvalidParameter
    // of a misspelled name. The last two can still be set, as ParentWindowAndContextString shows.
    const WCHAR* refusedGets[] = {CP_CARD_SERIAL_NO,
                                  CP_CARD_AUTHENTICATED_STATE,
                                  CP_CARD_PIN_STRENGTH_CHANGE,
                                  CP_CARD_PIN_STRENGTH_UNBLOCK,
                                  CP_PARENT_WINDOW,
                                  CP_PIN_CONTEXT_STRING};
    for (const WCHAR* name : refusedGets) {
        BYTE buf[64];
        DWORD len = 0;
        EXPECT_EQ(Get(name, buf, sizeof buf, &len), kUnsupported);
    }
    const WCHAR* refusedSets[] = {CP_CARD_FREE_SPACE,
                                  CP_CARD_CAPABILITIES,
                                  CP_CARD_KEYSIZES,
                                  CP_CARD_READ_ONLY,
                                  CP_CARD_CACHE_MODE,
                                  CP_SUPPORTS_WIN_X509_ENROLLMENT,
                                  CP_CARD_GUID,
                                  CP_CARD_SERIAL_NO,
                                  CP_CARD_PIN_INFO,
                                  CP_CARD_LIST_PINS,
                                  CP_CARD_AUTHENTICATED_STATE,
                                  CP_CARD_PIN_STRENGTH_VERIFY,
                                  CP_CARD_PIN_STRENGTH_CHANGE,
                                  CP_CARD_PIN_STRENGTH_UNBLOCK};
    // Null data and a zero length would be bad arguments elsewhere. Getting kUnsupported for them
    // shows that the refusal does not depend on the data.
    for (const WCHAR* name : refusedSets)
        EXPECT_EQ(CardSetProperty(&host->Data(), name, nullptr, 0, 0), kUnsupported);
}

TEST_F(RominiProperties, ParentWindowAndContextString) {
    HWND window = (HWND)0x1234;
    // The handle is an invented number, so it must be registered with the platform layer before it
    // counts as a window. The one in "gone" is never registered.
    platform_register_window(window);
    HWND none = nullptr;
    HWND gone = (HWND)0x5678;
    // The property data is the handle value itself, so the call gets the address of an HWND and
    // the size of a handle.
    auto set = [&](HWND* h, DWORD cb, DWORD flags) {
        return CardSetProperty(&host->Data(), CP_PARENT_WINDOW, (PBYTE)h, cb, flags);
    };
    EXPECT_EQ(set(&window, sizeof(HWND), 0), kOk);
    EXPECT_EQ(set(&window, sizeof(HWND), 1), kInvalidParameter);
    EXPECT_EQ(set(nullptr, sizeof(HWND), 0), kInvalidParameter);
    // Picks the handle size of the other build: 4 bytes where a handle has 8, and 8 where it has
    // 4. The length is therefore wrong on both.
    EXPECT_EQ(set(&window, 4 == sizeof(HWND) ? 8 : 4, 0), kInvalidParameter);
    EXPECT_EQ(set(&none, sizeof(HWND), 0), kInvalidParameter);
    EXPECT_EQ(set(&gone, sizeof(HWND), 0), kInvalidParameter);
    // The same call succeeded above. Its failure now shows that the window is checked at the time
    // of each call and an earlier success is not remembered.
    platform_unregister_window(window);
    EXPECT_EQ(set(&window, sizeof(HWND), 0), kInvalidParameter);
    // Unlike the parent window, the context string may be null with length 0; only nonzero flags
    // are refused here.
    EXPECT_EQ(CardSetProperty(&host->Data(), CP_PIN_CONTEXT_STRING, nullptr, 0, 0), kOk);
    EXPECT_EQ(CardSetProperty(&host->Data(), CP_PIN_CONTEXT_STRING, nullptr, 0, 1),
              kInvalidParameter);
}

TEST_F(RominiProperties, ContainerProperties) {
    // Six members, two of them pointers. With four-byte pointers that is 6 * 4 = 24; with
    // eight-byte ones each pointer is preceded by four bytes of padding or starts on a multiple of
    // eight, giving 40.
    ASSERT_EQ(sizeof(CONTAINER_INFO), sizeof(void*) == 8 ? 40u : 24u);
    BYTE buf[64] = {0};
    DWORD len = 0;
    // Every call shares buf and len, so bytes written to buf beforehand reach the call as its
    // input, and len can be read after a failure.
    auto get = [&](BYTE index, const WCHAR* name, DWORD cb, DWORD flags = 0) {
        return CardGetContainerProperty(&host->Data(), index, name, buf, cb, &len, flags);
    };
    for (BYTE i = 0; i < 2; ++i) {
        DWORD pin = 0;
        ASSERT_EQ(get(i, CCP_PIN_IDENTIFIER, 4), kOk);
        std::memcpy(&pin, buf, 4);
        EXPECT_EQ(pin, 1u);
    }
    EXPECT_EQ(get(2, CCP_PIN_IDENTIFIER, 4), kNoKeyContainer);
    EXPECT_EQ(get(0, VX_W("pin identifier"), 4), kInvalidParameter);
    EXPECT_EQ(get(0, CCP_PIN_IDENTIFIER, 4, 1), kInvalidParameter);
    EXPECT_EQ(get(0, CCP_PIN_IDENTIFIER, 3), (DWORD)ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(get(0, CCP_CONTAINER_INFO, sizeof(CONTAINER_INFO) - 1),
              (DWORD)ERROR_INSUFFICIENT_BUFFER);
    // The needed size is reported even though the call failed for want of one byte.
    EXPECT_EQ(len, sizeof(CONTAINER_INFO));
    // Sets the low byte of the little-endian dwVersion at the start of the structure. The other
    // version bytes are still zero, so the call sees version 2 here and version 1 after the next
    // change.
    buf[0] = 2;
    EXPECT_EQ(get(0, CCP_CONTAINER_INFO, sizeof(CONTAINER_INFO)), kRevisionMismatch);
    buf[0] = 1;
    ASSERT_EQ(get(0, CCP_CONTAINER_INFO, sizeof(CONTAINER_INFO)), kOk);
    CONTAINER_INFO info;
    std::memcpy(&info, buf, sizeof info);
    EXPECT_NE(info.pbSigPublicKey, nullptr);
    EXPECT_EQ(info.pbKeyExPublicKey, nullptr);
    // The key blob comes from the host's allocator and belongs to the caller, so the test has to
    // free it.
    HostAllocator::Free(info.pbSigPublicKey);
    EXPECT_EQ(CardSetContainerProperty(nullptr, 0, nullptr, nullptr, 0, 0), kUnsupported);
}

TEST_F(RominiProperties, ContainerInfoHasOneBlobPerContainer) {
    // Baseline for the leak check below: two blobs are handed out, both are freed, and the count
    // must be back at this number.
    const size_t live = HostAllocator::LiveBlocks();
    CONTAINER_INFO sig = {}, kx = {};
    ASSERT_EQ(CardGetContainerInfo(&host->Data(), 0, 0, &sig), kOk);
    ASSERT_EQ(CardGetContainerInfo(&host->Data(), 1, 0, &kx), kOk);
    EXPECT_EQ(sig.dwVersion, 1u);
    // PUBLICKEYBLOB header, RSA1 header and a 1024-bit modulus.
    EXPECT_EQ(sig.cbSigPublicKey, 8u + 12u + 128u);
    EXPECT_EQ(sig.cbKeyExPublicKey, 0u);
    EXPECT_EQ(sig.pbKeyExPublicKey, nullptr);
    EXPECT_EQ(kx.cbSigPublicKey, 0u);
    EXPECT_EQ(kx.pbSigPublicKey, nullptr);
    EXPECT_EQ(kx.cbKeyExPublicKey, 8u + 12u + 128u);
    HostAllocator::Free(sig.pbSigPublicKey);
    HostAllocator::Free(kx.pbKeyExPublicKey);
    EXPECT_EQ(HostAllocator::LiveBlocks(), live);
    // Reusing sig is harmless to the block count, because its blob is already freed and the
    // remaining calls are refused.
    EXPECT_EQ(CardGetContainerInfo(&host->Data(), 2, 0, &sig), kNoKeyContainer);
    EXPECT_EQ(CardGetContainerInfo(&host->Data(), 0, 1, &sig), kInvalidParameter);
    EXPECT_EQ(CardGetContainerInfo(&host->Data(), 0, 0, nullptr), kInvalidParameter);
}

TEST_F(RominiProperties, Queries) {
    CARD_CAPABILITIES caps = {};
    ASSERT_EQ(CardQueryCapabilities(&host->Data(), &caps), kOk);
    EXPECT_EQ(caps.fCertificateCompression, TRUE);
    EXPECT_EQ(caps.fKeyGen, FALSE);
    // The zeroed structure went in with version 0 and was accepted; 2 is refused. Key sizes and
    // free space below follow the same pattern.
    caps.dwVersion = 2;
    EXPECT_EQ(CardQueryCapabilities(&host->Data(), &caps), kRevisionMismatch);
    EXPECT_EQ(CardQueryCapabilities(&host->Data(), nullptr), kInvalidParameter);

    CARD_KEY_SIZES sizes = {};
    ASSERT_EQ(CardQueryKeySizes(&host->Data(), AT_SIGNATURE, 0, &sizes), kOk);
    EXPECT_EQ(sizes.dwMaximumBitlen, 16384u);
    EXPECT_EQ(CardQueryKeySizes(&host->Data(), AT_SIGNATURE, 1, &sizes), kInvalidParameter);
    sizes.dwVersion = 2;
    EXPECT_EQ(CardQueryKeySizes(&host->Data(), AT_SIGNATURE, 0, &sizes), kRevisionMismatch);

    CARD_FREE_SPACE_INFO free = {};
    ASSERT_EQ(CardQueryFreeSpace(&host->Data(), 0, &free), kOk);
    EXPECT_EQ(free.dwMaxKeyContainers, 2u);
    EXPECT_EQ(CardQueryFreeSpace(&host->Data(), 1, &free), kInvalidParameter);
    free.dwVersion = 3;
    EXPECT_EQ(CardQueryFreeSpace(&host->Data(), 0, &free), kRevisionMismatch);
}

// Each table's case i breaks its own argument and, before it, those of every later case: the
// refusal must name case i's argument, which only holds when the checks run in this order.
TEST_F(RominiProperties, ArgumentChecksInOrder) {
    // The defaults make a valid call for each table, and every change spoils one member. Version 0
    // is among the accepted values.
    struct Args {
        BYTE index = 0;
        const WCHAR* property = CP_CARD_FREE_SPACE;
        const WCHAR* name = CCP_PIN_IDENTIFIER;
        bool nullData = false;
        bool nullLength = false;
        DWORD flags = 0;
        DWORD version = 0;
    };
    struct Case {
        void (*change)(Args&);
        DWORD expected;
        const char* line;
    };
    struct Table {
        const char* tag;
        std::vector<Case> cases;
        // A std::function is needed because these lambdas capture the locals above by reference;
        // the changes capture nothing and fit a plain function pointer.
        std::function<DWORD(Args&)> call;
    };
    BYTE buf[64] = {0};
    DWORD len = 0;
    CARD_CAPABILITIES caps = {};
    CARD_KEY_SIZES sizes = {};
    CARD_FREE_SPACE_INFO free = {};
    CONTAINER_INFO info = {};
    PCARD_DATA d = &host->Data();
    const Table tables[] = {
        {"CardGetProperty()",
         {{[](Args& a) { a.property = nullptr; }, kInvalidParameter,
           "Invalid parameter [wszProperty]"},
          {[](Args& a) { a.nullData = true; }, kInvalidParameter, "Invalid parameter [pbData]"},
          {[](Args& a) { a.nullLength = true; }, kInvalidParameter,
           "Invalid parameter [pdwDataLen]"},
          {[](Args& a) { a.property = VX_W("free space"); }, kInvalidParameter,
           "Invalid parameter [wszProperty not supported]"}},
         [&](Args& a) {
             return CardGetProperty(d, a.property, a.nullData ? nullptr : buf, sizeof buf,
                                    a.nullLength ? nullptr : &len, a.flags);
         }},
        {"CardGetContainerProperty()",
         {{[](Args& a) { a.index = 2; }, kNoKeyContainer, "Invalid parameter [bContainerIndex]"},
          {[](Args& a) { a.name = nullptr; }, kInvalidParameter, "Invalid parameter [wszProperty]"},
          {[](Args& a) { a.nullData = true; }, kInvalidParameter, "Invalid parameter [pbData]"},
          {[](Args& a) { a.nullLength = true; }, kInvalidParameter,
           "Invalid parameter [pdwDataLen]"},
          {[](Args& a) { a.name = VX_W("pin identifier"); }, kInvalidParameter,
           "Invalid parameter [wszProperty]"},
          {[](Args& a) { a.flags = 1; }, kInvalidParameter, "Invalid parameter [dwFlags]"}},
         [&](Args& a) {
             return CardGetContainerProperty(d, a.index, a.name, a.nullData ? nullptr : buf,
                                             sizeof buf, a.nullLength ? nullptr : &len, a.flags);
         }},
        {"CardGetContainerInfo()",
         {{[](Args& a) { a.index = 2; }, kNoKeyContainer, "Invalid parameter [bContainerIndex]"},
          {[](Args& a) { a.flags = 1; }, kInvalidParameter, "Invalid parameter [dwFlags]"},
          {[](Args& a) { a.nullData = true; }, kInvalidParameter,
           "Invalid parameter [pContainerInfo]"}},
         [&](Args& a) {
             return CardGetContainerInfo(d, a.index, a.flags, a.nullData ? nullptr : &info);
         }},
        {"CardQueryCapabilities()",
         {{[](Args& a) { a.nullData = true; }, kInvalidParameter,
           "Invalid parameter [pCardCapabilities]"},
          {[](Args& a) { a.version = 2; }, kRevisionMismatch,
           "Invalid parameter [pCardCapabilities->dwVersion]"}},
         [&](Args& a) {
             // Set on every call, so a version left in the shared structure by an earlier case
             // cannot decide the result.
             caps.dwVersion = a.version;
             return CardQueryCapabilities(d, a.nullData ? nullptr : &caps);
         }},
        {"CardQueryKeySizes()",
         {{[](Args& a) { a.flags = 1; }, kInvalidParameter, "Invalid parameter [dwFlags]"},
          {[](Args& a) { a.nullData = true; }, kInvalidParameter, "Invalid parameter [pKeySizes]"},
          {[](Args& a) { a.version = 2; }, kRevisionMismatch,
           "Invalid parameter [pKeySizes->dwVersion]"}},
         [&](Args& a) {
             sizes.dwVersion = a.version;
             return CardQueryKeySizes(d, AT_SIGNATURE, a.flags, a.nullData ? nullptr : &sizes);
         }},
        {"CardQueryFreeSpace()",
         {{[](Args& a) { a.flags = 1; }, kInvalidParameter, "Invalid parameter [dwFlags]"},
          {[](Args& a) { a.nullData = true; }, kInvalidParameter,
           "Invalid parameter [pCardFreeSpaceInfo]"},
          {[](Args& a) { a.version = 2; }, kRevisionMismatch,
           "Invalid version [pCardFreeSpaceInfo]"}},
         [&](Args& a) {
             free.dwVersion = a.version;
             return CardQueryFreeSpace(d, a.flags, a.nullData ? nullptr : &free);
         }},
    };
    env.EnableLog();
    for (const Table& t : tables) {
        for (size_t i = 0; i < t.cases.size(); ++i) {
            Args a;
            // Applied from last to first so that case i has the final word on a member two cases
            // share. For CardGetProperty with i = 0, case 3 sets a misspelled name and case 0 then
            // replaces it with null. The test compares before it decrements, so the unsigned index
            // also works for i = 0.
            for (size_t j = t.cases.size(); j-- > i;)
                t.cases[j].change(a);
            // Without this, a call that logged nothing could pass on the lines of the case before
            // it.
            env.ClearLog();
            const Case& c = t.cases[i];
            EXPECT_EQ(t.call(a), c.expected) << t.tag << " " << c.line;
            const Refusal r = LastRefusal(env);
            EXPECT_EQ(r.error, std::string(t.tag) + "|" + c.line);
            // The exit line has to carry the same code that the call returned.
            EXPECT_EQ(r.exit, ExitLine(t.tag, c.expected));
        }
    }
}

// Null card data and zero arguments must still give kUnsupported, so these entry points have to
// refuse before they look at an argument.
TEST(RominiContainerRefusals, RefuseWhateverTheArguments) {
    EXPECT_EQ(CardCreateContainer(nullptr, 0, 0, 0, 0, nullptr), kUnsupported);
    EXPECT_EQ(CardDeleteContainer(nullptr, 0, 0), kUnsupported);
    EXPECT_EQ(CardConstructDHAgreement(nullptr, nullptr), kUnsupported);
    EXPECT_EQ(CardDeriveKey(nullptr, nullptr), kUnsupported);
    EXPECT_EQ(CardDestroyDHAgreement(nullptr, 0, 0), kUnsupported);
    EXPECT_EQ(CspGetDHAgreement(nullptr, nullptr, nullptr, 0), kUnsupported);
}

}  // namespace
}  // namespace romini_test
