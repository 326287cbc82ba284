// The card attached in process to a virtual reader of the platform layer and reached through
// the WinSCard API, as the minidriver and the card library reach it.
#include "card_fixture.h"
#include "pkcs15_reader.h"
#include "platform/virtual_reader.h"
#include "platform/win32.h"

namespace simcard::test {
namespace {

const char* const kReader = "Vaultix Virtual Reader 0";

class WinSCardCard : public ::testing::Test {
  protected:
    void SetUp() override {
        card_ = std::make_shared<VirtualCard>(small_card());
        ASSERT_TRUE(platform::attach_virtual_reader(kReader, card_));
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context_),
                  SCARD_S_SUCCESS);
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnectA(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &handle_,
                                &protocol),
                  SCARD_S_SUCCESS);
        EXPECT_EQ(protocol, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    }
    void TearDown() override {
        if (handle_ != 0) SCardDisconnect(handle_, SCARD_LEAVE_CARD);
        if (context_ != 0) SCardReleaseContext(context_);
        platform::detach_all_virtual_readers();
    }
    Bytes send(const Bytes& apdu) {
        BYTE out[4096];
        DWORD size = sizeof out;
        const LONG rc = SCardTransmit(handle_, SCARD_PCI_T1, apdu.data(),
                                      static_cast<DWORD>(apdu.size()), nullptr, out, &size);
        EXPECT_EQ(rc, SCARD_S_SUCCESS);
        return rc == SCARD_S_SUCCESS ? Bytes(out, out + size) : Bytes{};
    }

    std::shared_ptr<VirtualCard> card_;
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE handle_ = 0;
};

TEST_F(WinSCardCard, AtrApplicationAndCommandsThroughSCardTransmit) {
    BYTE atr[SCARD_ATR_LENGTH];
    DWORD atr_size = sizeof atr, state = 0, protocol = 0, names = 0;
    ASSERT_EQ(SCardStatusA(handle_, nullptr, &names, &state, &protocol, atr, &atr_size),
              SCARD_S_SUCCESS);
    EXPECT_EQ(Bytes(atr, atr + atr_size), small_card().atr);

    FunctionEndpoint card([this](const Bytes& apdu) { return send(apdu); });
    const Application app = read_application(card);
    EXPECT_EQ(app.private_keys.size(), 2u);
    EXPECT_EQ(app.certificates.size(), 3u);
    run_steps(card, {
                        {"select application", "00A4080C025015", "9000"},
                        {"PIN", "002000810431323334", "9000"},
                        {"key file", "00A4080C0450155101", "9000"},
                        {"signature template", "002201B603830101", "9000"},
                        {"sign", ("002A9E9A80" + std::string(256, '1') + "80").c_str(), "*9000"},
                    });
}

TEST_F(WinSCardCard, ResetDispositionClearsTheVerifiedPin) {
    FunctionEndpoint card([this](const Bytes& apdu) { return send(apdu); });
    run_steps(card, {
                        {"select application", "00A4080C025015", "9000"},
                        {"PIN", "002000810431323334", "9000"},
                    });
    DWORD protocol = 0;
    ASSERT_EQ(
        SCardReconnect(handle_, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_RESET_CARD, &protocol),
        SCARD_S_SUCCESS);
    run_steps(card, {
                        {"select application", "00A4080C025015", "9000"},
                        {"PIN no longer verified", "00200081", "63C3"},
                    });
}

}  // namespace
}  // namespace simcard::test
