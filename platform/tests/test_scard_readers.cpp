// Contexts, the reader list, connecting and card status on virtual readers.
#include <cstring>
#include <string>

#include "test_scard_fixture.h"

namespace scard_test {
namespace {

// The explicit length keeps the nuls: two names of 8 characters, a terminator after each and one
// more to end the list make 19.
const std::string kTwoReaders("Reader A\0Reader B\0\0", 19);

// Fixture with a card in "Reader A" and none in "Reader B", so one setup serves both the
// successful calls and the refusals.
class ScardReaders : public ScardTest {
  protected:
    void SetUp() override {
        ScardTest::SetUp();
        ASSERT_TRUE(platform::attach_virtual_reader("Reader A", card));
        ASSERT_TRUE(platform::attach_virtual_reader("Reader B"));
    }
};

TEST_F(ScardReaders, ListGivesAMultiStringAfterASizeQuery) {
    DWORD size = 0;
    // Without a buffer the call only reports the size needed, the list's last nul included.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardListReadersA(context, nullptr, nullptr, &size));
    ASSERT_EQ(kTwoReaders.size(), size);
    // Filled with x, so the comparison also proves that the closing nuls were written.
    std::string list(size, 'x');
    ASSERT_EQ(SCARD_S_SUCCESS, SCardListReadersA(context, nullptr, list.data(), &size));
    EXPECT_EQ(kTwoReaders, list);
    // A null context lists the readers too.
    size = static_cast<DWORD>(list.size());
    EXPECT_EQ(SCARD_S_SUCCESS, SCardListReadersA(0, nullptr, list.data(), &size));
    EXPECT_EQ(kTwoReaders, list);
}

TEST_F(ScardReaders, ListRefusesAShortBufferAndSaysWhatItNeeds) {
    char list[5];
    DWORD size = sizeof(list);
    // Five bytes can't hold the 19 of the list. The call writes the needed size over the 5, as a
    // size query would.
    EXPECT_EQ(SCARD_E_INSUFFICIENT_BUFFER, SCardListReadersA(context, nullptr, list, &size));
    EXPECT_EQ(kTwoReaders.size(), size);
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardListReadersA(context, nullptr, list, nullptr));
}

TEST_F(ScardReaders, AutoAllocatedListIsFreedOnce) {
    LPSTR list = nullptr;
    // With this size the call allocates the list itself. The buffer argument is then the address
    // of a pointer, hence the cast, and the size becomes the list's length.
    DWORD size = SCARD_AUTOALLOCATE;
    ASSERT_EQ(SCARD_S_SUCCESS,
              SCardListReadersA(context, nullptr, reinterpret_cast<LPSTR>(&list), &size));
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(kTwoReaders, std::string(list, size));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardFreeMemory(context, list));
    // A block counts as known only until it is freed, so the second call gets an error code. An
    // array that the library never handed out is refused in the same way.
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardFreeMemory(context, list));
    char not_ours[4];
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardFreeMemory(context, not_ours));
}

TEST_F(ScardReaders, NoReadersIsAnError) {
    // Removes both readers that SetUp attached.
    platform::detach_all_virtual_readers();
    DWORD size = 0;
    EXPECT_EQ(SCARD_E_NO_READERS_AVAILABLE, SCardListReadersA(context, nullptr, nullptr, &size));
}

// The calls answer false instead of throwing, also for a card inserted into or removed from a
// reader that doesn't exist.
TEST_F(ScardReaders, AttachRefusesDuplicateAndEmptyNames) {
    EXPECT_FALSE(platform::attach_virtual_reader("Reader A"));
    EXPECT_FALSE(platform::attach_virtual_reader(""));
    EXPECT_FALSE(platform::insert_virtual_card("No such reader", card));
    EXPECT_FALSE(platform::remove_virtual_card("No such reader"));
}

TEST_F(ScardReaders, ConnectPowersTheCardOnceAndSpeaksT1) {
    const SCARDHANDLE first = connect("Reader A");
    const SCARDHANDLE second = connect("Reader A");
    EXPECT_NE(first, second);
    // The second connection joins a card that is already powered and must not reset it, as that
    // would disturb the first.
    EXPECT_EQ(1, card->resets.load());
    EXPECT_EQ(SCARD_S_SUCCESS, SCardDisconnect(first, SCARD_LEAVE_CARD));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardDisconnect(second, SCARD_LEAVE_CARD));
    // A closed handle is refused, not closed twice.
    EXPECT_EQ(SCARD_E_INVALID_HANDLE, SCardDisconnect(second, SCARD_LEAVE_CARD));
}

TEST_F(ScardReaders, ConnectRefusals) {
    // Stays 0 through all the refusals; the last check would catch a failed call that wrote a
    // handle.
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    // A known reader without a card and an unknown reader have different codes, so a caller can
    // tell them apart.
    EXPECT_EQ(SCARD_E_NO_SMARTCARD, SCardConnectA(context, "Reader B", SCARD_SHARE_SHARED,
                                                  SCARD_PROTOCOL_T1, &handle, &protocol));
    EXPECT_EQ(SCARD_E_UNKNOWN_READER, SCardConnectA(context, "Reader C", SCARD_SHARE_SHARED,
                                                    SCARD_PROTOCOL_T1, &handle, &protocol));
    // The card was seen to choose T1 when both protocols were offered, so offering T0 alone leaves
    // no match.
    EXPECT_EQ(SCARD_E_PROTO_MISMATCH, SCardConnectA(context, "Reader A", SCARD_SHARE_SHARED,
                                                    SCARD_PROTOCOL_T0, &handle, &protocol));
    EXPECT_EQ(SCARD_E_INVALID_VALUE,
              SCardConnectA(context, "Reader A", 7, SCARD_PROTOCOL_T1, &handle, &protocol));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardConnectA(context, nullptr, SCARD_SHARE_SHARED,
                                                       SCARD_PROTOCOL_T1, &handle, &protocol));
    EXPECT_EQ(0u, handle);
}

TEST_F(ScardReaders, ExclusiveUseExcludesOthers) {
    SCARDHANDLE handle = 0;
    DWORD protocol = 0;
    const SCARDHANDLE shared = connect("Reader A");
    // Exclusive use requires that nobody else is connected, even when the other handle belongs to
    // the same context.
    EXPECT_EQ(SCARD_E_SHARING_VIOLATION, SCardConnectA(context, "Reader A", SCARD_SHARE_EXCLUSIVE,
                                                       SCARD_PROTOCOL_T1, &handle, &protocol));
    // Must come first, or the exclusive connection below would be refused as well.
    SCardDisconnect(shared, SCARD_LEAVE_CARD);
    const SCARDHANDLE exclusive = connect("Reader A", SCARD_SHARE_EXCLUSIVE);
    // The rule works the other way too: an exclusive handle keeps shared connections out.
    EXPECT_EQ(SCARD_E_SHARING_VIOLATION, SCardConnectA(context, "Reader A", SCARD_SHARE_SHARED,
                                                       SCARD_PROTOCOL_T1, &handle, &protocol));
    SCardDisconnect(exclusive, SCARD_LEAVE_CARD);
}

TEST_F(ScardReaders, StatusGivesNameStateProtocolAndAtr) {
    const SCARDHANDLE handle = connect("Reader A");
    char names[64];
    DWORD names_size = sizeof(names);
    DWORD state = 0, protocol = 0;
    BYTE atr[SCARD_ATR_LENGTH];
    DWORD atr_size = sizeof(atr);
    ASSERT_EQ(SCARD_S_SUCCESS,
              SCardStatusA(handle, names, &names_size, &state, &protocol, atr, &atr_size));
    // The names form a multi-string even for one reader: 8 characters, their terminator and the
    // nul that ends the list make 10.
    EXPECT_EQ(std::string("Reader A\0\0", 10), std::string(names, names_size));
    EXPECT_EQ(static_cast<DWORD>(SCARD_SPECIFIC), state);
    EXPECT_EQ(static_cast<DWORD>(SCARD_PROTOCOL_T1), protocol);
    // The size goes in as the capacity and comes out as the real length, which bounds the bytes
    // compared.
    EXPECT_EQ(test_atr(), Bytes(atr, atr + atr_size));
}

TEST_F(ScardReaders, StatusAllocatesOrRefusesShortBuffers) {
    const SCARDHANDLE handle = connect("Reader A");
    LPSTR names = nullptr;
    // Both outputs are allocated by the call, so each pointer is passed by address and later freed
    // on its own.
    DWORD names_size = SCARD_AUTOALLOCATE;
    LPBYTE atr = nullptr;
    DWORD atr_size = SCARD_AUTOALLOCATE;
    ASSERT_EQ(SCARD_S_SUCCESS,
              SCardStatusA(handle, reinterpret_cast<LPSTR>(&names), &names_size, nullptr, nullptr,
                           reinterpret_cast<LPBYTE>(&atr), &atr_size));
    EXPECT_STREQ("Reader A", names);
    EXPECT_EQ(test_atr(), Bytes(atr, atr + atr_size));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardFreeMemory(context, names));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardFreeMemory(context, atr));

    char name_buffer[64];
    names_size = sizeof(name_buffer);
    // The name fits but four bytes are too few for the ATR, so the whole call fails. Both sizes
    // still come back, 12 for the ATR and 10 for the names, and one retry is enough.
    BYTE short_atr[4];
    atr_size = sizeof(short_atr);
    EXPECT_EQ(SCARD_E_INSUFFICIENT_BUFFER, SCardStatusA(handle, name_buffer, &names_size, nullptr,
                                                        nullptr, short_atr, &atr_size));
    EXPECT_EQ(test_atr().size(), atr_size);
    EXPECT_EQ(10u, names_size);
}

TEST_F(ScardReaders, StaleAndBogusHandlesAreRefused) {
    const SCARDHANDLE handle = connect("Reader A");
    SCARDCONTEXT other = 0;
    // A second context, so its release can be tested while the fixture's own stays valid for the
    // steps after it.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &other));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardIsValidContext(other));
    EXPECT_EQ(SCARD_S_SUCCESS, SCardReleaseContext(other));
    EXPECT_EQ(SCARD_E_INVALID_HANDLE, SCardIsValidContext(other));
    EXPECT_EQ(SCARD_E_INVALID_HANDLE, SCardReleaseContext(other));

    // Releasing a context closes the card handles opened under it.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardReleaseContext(context));
    DWORD size = 0, state = 0;
    SCARDHANDLE card_handle = 0;
    SCARD_READERSTATEA reader_state = {};
    reader_state.szReader = "Reader A";
    // The one code expected from all the calls below, whether they take the closed card handle or
    // the released context.
    const LONG invalid = SCARD_E_INVALID_HANDLE;
    EXPECT_EQ(invalid, transmit(handle, select_mf));
    EXPECT_EQ(invalid, SCardStatusA(handle, nullptr, &size, &state, nullptr, nullptr, nullptr));
    EXPECT_EQ(invalid, SCardBeginTransaction(handle));
    EXPECT_EQ(invalid, SCardEndTransaction(handle, SCARD_LEAVE_CARD));
    EXPECT_EQ(invalid, SCardReconnect(handle, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                                      SCARD_LEAVE_CARD, &state));
    EXPECT_EQ(invalid, SCardDisconnect(handle, SCARD_LEAVE_CARD));
    EXPECT_EQ(invalid, SCardConnectA(context, "Reader A", SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                                     &card_handle, &state));
    EXPECT_EQ(invalid, SCardListReadersA(context, nullptr, nullptr, &size));
    // With a timeout of 0 the call wouldn't wait even if the context were accepted.
    EXPECT_EQ(invalid, SCardGetStatusChangeA(context, 0, &reader_state, 1));
    // The handle values are not reused.
    ASSERT_EQ(SCARD_S_SUCCESS, SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context));
    // The released value is still in other, so this compares the new context with an old one. It
    // also gives TearDown a live context to release.
    EXPECT_NE(other, context);
    // 3 isn't one of the scopes. The next call fails for another reason: it has nowhere to put the
    // context.
    EXPECT_EQ(SCARD_E_INVALID_VALUE, SCardEstablishContext(3, nullptr, nullptr, &other));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER,
              SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, nullptr));
}

// Needs no fixture, since it reads only constants and opens neither a context nor a reader.
TEST(ScardPci, ProtocolControlInformationHasWindowsLayout) {
    EXPECT_EQ(static_cast<DWORD>(SCARD_PROTOCOL_T0), g_rgSCardT0Pci.dwProtocol);
    EXPECT_EQ(static_cast<DWORD>(SCARD_PROTOCOL_T1), g_rgSCardT1Pci.dwProtocol);
    EXPECT_EQ(static_cast<DWORD>(SCARD_PROTOCOL_RAW), g_rgSCardRawPci.dwProtocol);
    for (const SCARD_IO_REQUEST* pci : {SCARD_PCI_T0, SCARD_PCI_T1, SCARD_PCI_RAW}) {
        // Two DWORD fields of four bytes each. Fields of eight bytes would give 16 and break
        // callers that rely on the Windows layout.
        EXPECT_EQ(8u, pci->cbPciLength);
    }
}

}  // namespace
}  // namespace scard_test
