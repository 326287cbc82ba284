// The card served to pcscd by `vcard serve --vpcd` and reached through the platform's WinSCard
// (over pcsclite) as "Virtual PCD 00 00". Skipped when pcscd (with the vpcd driver) is not running.
#include <string>

#include "card_fixture.h"
#include "pkcs15_reader.h"
#include "platform/win32.h"
#include "simcard/card_image.h"
#include "testing/ci.h"
#include "testing/vpcd_card.h"

namespace simcard::test {
namespace {

const char* const kReader = vxtest::VpcdCard::kReader;

class VpcdCard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::string why = vpcd_.unavailable(); !why.empty()) VXTEST_UNAVAILABLE(why);
        image_ = dir_ / "card.json";
        save_image(vxtest::demoCard(), image_);
        ASSERT_TRUE(vpcd_.start(VCARD_PROGRAM, image_.string(), (dir_ / "serve.log").string()))
            << "the card did not appear in " << kReader;
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_),
                  SCARD_S_SUCCESS);
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnect(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card_,
                               &protocol),
                  SCARD_S_SUCCESS);
    }

    void TearDown() override {
        if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
        if (context_ != 0) SCardReleaseContext(context_);
        if (!IsSkipped()) {
            EXPECT_EQ(vpcd_.stop(), 0);
        }
    }

    Bytes send(const Bytes& apdu) {
        BYTE out[4096];
        DWORD size = sizeof out;
        const LONG rc =
            SCardTransmit(card_, SCARD_PCI_T1, apdu.data(), apdu.size(), nullptr, out, &size);
        EXPECT_EQ(rc, SCARD_S_SUCCESS);
        return rc == SCARD_S_SUCCESS ? Bytes(out, out + size) : Bytes{};
    }

    Bytes atr() {
        BYTE atr[64];
        DWORD atr_size = sizeof atr, state = 0, protocol = 0, names = 0;
        SCardStatus(card_, nullptr, &names, &state, &protocol, atr, &atr_size);
        return Bytes(atr, atr + atr_size);
    }

    TempDir dir_;
    std::filesystem::path image_;
    vxtest::VpcdCard vpcd_;
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
};

TEST_F(VpcdCard, AnswersThroughPcscdLikeInProcess) {
    EXPECT_EQ(atr(), vxtest::demoCard().atr);
    FunctionEndpoint card([this](const Bytes& apdu) { return send(apdu); });

    const Application app = read_application(card);
    ASSERT_EQ(app.private_keys.size(), 2u);
    ASSERT_EQ(app.certificates.size(), 3u);
    EXPECT_EQ(app.token.serial_number, vxtest::demoCard().serial);
    Certificate cert = certificate_at(card, app.certificates[0].path);
    EXPECT_FALSE(cert.empty());

    run_steps(card, {
                        {"chip serial", "00CA018100", "*9000"},
                        {"missing file", "00A4080C0450159999", "6A82"},
                        {"select application", "00A4080C025015", "9000"},
                        {"wrong PIN", "002000810439393939", "63C2"},
                        {"PIN status", "00200081", "63C2"},
                        {"change the PIN", "00240081083132333435353535", "9000"},
                        {"key file", "00A4080C0450155101", "9000"},
                        {"signature template", "002201B603830101", "9000"},
                        {"sign", ("002A9E9A80" + std::string(256, '1') + "80").c_str(), "*9000"},
                    });
    // The change reached the image at once.
    const CardModel saved = load_image(image_);
    EXPECT_TRUE(saved.find(layout::kApp)->pin(1)->value.equals(from_hex("35353535").value()));
}

}  // namespace
}  // namespace simcard::test
