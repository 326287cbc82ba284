// APDU exchange with a virtual card.
#include "test_scard_fixture.h"

namespace scard_test {
namespace {

// Each test gets a connected handle to a reader with the fixture's card. The card counts the
// commands that reach it and can be told to misbehave, so a test can tell a call refused on the
// way from one the card failed to answer.
class ScardTransmit : public ScardTest {
  protected:
    void SetUp() override {
        ScardTest::SetUp();
        ASSERT_TRUE(platform::attach_virtual_reader("Reader", card));
        handle = connect("Reader");
    }
    SCARDHANDLE handle = 0;
};

TEST_F(ScardTransmit, CommandReachesTheCardAndTheAnswerComesBack) {
    Bytes answer;
    ASSERT_EQ(SCARD_S_SUCCESS, transmit(handle, select_mf, &answer));
    // The card echoes the command and adds two status bytes, which is where the + 2 in the sizes
    // below comes from.
    EXPECT_EQ(with_sw(select_mf), answer);
    // An answer that fills the buffer exactly fits.
    ASSERT_EQ(SCARD_S_SUCCESS, transmit(handle, select_mf, &answer, select_mf.size() + 2));
    EXPECT_EQ(with_sw(select_mf), answer);
    // One command for each successful call: nothing was sent twice.
    EXPECT_EQ(2, card->commands.load());
}

TEST_F(ScardTransmit, ShortReceiveBufferSaysWhatItNeeds) {
    BYTE buffer[4];
    // Goes in as the capacity, 4, and comes back as the size the whole answer needs, so a caller
    // can allocate that much.
    DWORD length = sizeof(buffer);
    EXPECT_EQ(SCARD_E_INSUFFICIENT_BUFFER,
              SCardTransmit(handle, SCARD_PCI_T1, select_mf.data(),
                            static_cast<DWORD>(select_mf.size()), nullptr, buffer, &length));
    EXPECT_EQ(select_mf.size() + 2, length);
}

// Each call has one thing wrong and the rest valid, so an error code points to a single cause.
TEST_F(ScardTransmit, RefusesBadArguments) {
    BYTE buffer[16];
    DWORD length = sizeof(buffer);
    const DWORD size = static_cast<DWORD>(select_mf.size());
    EXPECT_EQ(SCARD_E_PROTO_MISMATCH, SCardTransmit(handle, SCARD_PCI_T0, select_mf.data(), size,
                                                    nullptr, buffer, &length));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER,
              SCardTransmit(handle, nullptr, select_mf.data(), size, nullptr, buffer, &length));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER,
              SCardTransmit(handle, SCARD_PCI_T1, select_mf.data(), 0, nullptr, buffer, &length));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardTransmit(handle, SCARD_PCI_T1, select_mf.data(), size,
                                                       nullptr, nullptr, &length));
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, SCardTransmit(handle, SCARD_PCI_T1, select_mf.data(), size,
                                                       nullptr, buffer, nullptr));
    // The sum is 65549 bytes, more than the call accepts as one command.
    const Bytes too_long(4 + 3 + 65536 + 3 + 3, 0x00);
    EXPECT_EQ(SCARD_E_INVALID_PARAMETER, transmit(handle, too_long));
    // Every refusal happened before the card was reached.
    EXPECT_EQ(0, card->commands.load());
}

TEST_F(ScardTransmit, FaultyCardIsACommunicationError) {
    card->mumbles = true;  // no status words
    EXPECT_EQ(SCARD_F_COMM_ERROR, transmit(handle, select_mf));
    card->mumbles = false;
    card->broken = true;  // throws
    // The card's exception must not cross the C interface; it is turned into the same error as an
    // answer without status words.
    EXPECT_EQ(SCARD_F_COMM_ERROR, transmit(handle, select_mf));
    card->broken = false;
    // The same handle still works, so neither failure broke the connection.
    EXPECT_EQ(SCARD_S_SUCCESS, transmit(handle, select_mf));
}

TEST_F(ScardTransmit, MuteCardCannotBeConnected) {
    // The empty Bytes is the card's ATR, as the cbAtr check at the end confirms.
    auto mute = std::make_shared<EchoCard>(Bytes{});
    ASSERT_TRUE(platform::attach_virtual_reader("Mute reader", mute));
    SCARDHANDLE other = 0;
    DWORD protocol = 0;
    EXPECT_EQ(SCARD_W_UNRESPONSIVE_CARD, SCardConnectA(context, "Mute reader", SCARD_SHARE_SHARED,
                                                       SCARD_PROTOCOL_T1, &other, &protocol));
    // The zeroed dwCurrentState equals SCARD_STATE_UNAWARE, so the query returns the present state
    // at once. Failing to connect does not hide the card: it shows as present and mute.
    SCARD_READERSTATEA state = {};
    state.szReader = "Mute reader";
    ASSERT_EQ(SCARD_S_SUCCESS, SCardGetStatusChangeA(context, 0, &state, 1));
    EXPECT_EQ(static_cast<DWORD>(SCARD_STATE_PRESENT | SCARD_STATE_MUTE),
              state.dwEventState & (SCARD_STATE_PRESENT | SCARD_STATE_MUTE));
    EXPECT_EQ(0u, state.cbAtr);
}

}  // namespace
}  // namespace scard_test
