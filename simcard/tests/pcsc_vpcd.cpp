// The card served to pcscd by `vcard serve --vpcd` and reached through the platform's WinSCard
// (over pcsclite) as "Virtual PCD 00 00". Skipped when pcscd (with the vpcd driver) is not running.
#include <string>

#include "card_fixture.h"
#include "pkcs15_reader.h"
#include "simcard/card_image.h"
#include "testing/vpcd_card.h"

namespace simcard::test {
namespace {

class VpcdCard : public vxtest::VpcdCardTest {
  protected:
    VpcdCard() : VpcdCardTest(VCARD_PROGRAM) {}

    void SetUpCard() override {
        save_image(vxtest::demoCard(), image());
        ASSERT_TRUE(serve());
        ASSERT_TRUE(connect());
    }
};

TEST_F(VpcdCard, AnswersThroughPcscdLikeInProcess) {
    EXPECT_EQ(connection_.atr(), vxtest::demoCard().atr);
    FunctionEndpoint card([this](const Bytes& apdu) { return connection_.transmit(apdu); });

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
    const CardModel saved = load_image(image());
    EXPECT_TRUE(saved.find(layout::kApp)->pin(1)->value.equals(from_hex("35353535").value()));
}

}  // namespace
}  // namespace simcard::test
