// The card attached in process to a virtual reader of the platform layer and reached through
// the WinSCard API, as the minidriver and the card library reach it.
#include <sys/wait.h>
#include <unistd.h>

#include "card_fixture.h"
#include "pkcs15_reader.h"
#include "platform/virtual_reader.h"
#include "simcard/card_image.h"
#include "testing/card_connection.h"

namespace simcard::test {
namespace {

const char* const kReader = "Vaultix Virtual Reader 0";

class WinSCardCard : public ::testing::Test {
  protected:
    void SetUp() override {
        card_ = std::make_shared<VirtualCard>(vxtest::demoCard());
        ASSERT_TRUE(platform::attach_virtual_reader(kReader, card_));
        ASSERT_EQ(connection_.open(kReader, SCARD_SCOPE_USER), SCARD_S_SUCCESS);
        EXPECT_EQ(connection_.protocol(), static_cast<DWORD>(SCARD_PROTOCOL_T1));
    }
    void TearDown() override {
        connection_.close();
        platform::detach_all_virtual_readers();
    }
    Bytes send(const Bytes& apdu) { return connection_.transmit(apdu); }

    std::shared_ptr<VirtualCard> card_;
    vxtest::CardConnection connection_;
};

TEST_F(WinSCardCard, AtrApplicationAndCommandsThroughSCardTransmit) {
    EXPECT_EQ(connection_.atr(), vxtest::demoCard().atr);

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
    ASSERT_EQ(SCardReconnect(connection_.handle(), SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1,
                             SCARD_RESET_CARD, &protocol),
              SCARD_S_SUCCESS);
    run_steps(card, {
                        {"select application", "00A4080C025015", "9000"},
                        {"PIN no longer verified", "00200081", "63C3"},
                    });
}

// Two processes writing one card image at once take turns, as a card transaction makes
// programs behind pcscd take turns: each reads the image again when the other saved it, so
// both writes are on the card afterwards. Both open the image before either writes (once,
// the second save wrote the image as its process had read it, and the first write was lost).
TEST(WinSCardImage, TwoProcessesWritingOneImageBothLand) {
    TempDir dir;
    const auto image = dir / "card.json";
    auto writer = [&](int index, int ready, int go) -> int {
        const auto card = VirtualCard::open(image);
        if (!platform::attach_virtual_reader(kReader, card)) return 2;
        vxtest::CardConnection connection;
        if (connection.open(kReader, SCARD_SCOPE_USER) != SCARD_S_SUCCESS) return 3;
        const SCARDHANDLE handle = connection.handle();
        char byte = 0;
        if (::write(ready, "r", 1) != 1 || ::read(go, &byte, 1) != 1) return 4;
        const std::string file = index == 0 ? "5501" : "5502";
        const std::string marker = index == 0 ? "A1" : "A2";
        int failures = SCardBeginTransaction(handle) != 0;
        const std::vector<std::string> commands = {"00A4080C025015", "002000810431323334",
                                                   "00A4080C045015" + file, "00D6000A01" + marker};
        for (const std::string& hex : commands)
            failures += connection.transmit(from_hex(hex).value()) != Bytes{0x90, 0x00};
        failures += SCardEndTransaction(handle, SCARD_LEAVE_CARD) != 0;
        return failures == 0 ? 0 : 5;
    };
    int landed = 0;
    const int trials = 8;
    for (int trial = 0; trial < trials; ++trial) {
        save_image(vxtest::demoCard(), image);
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            if (children[i] == 0) ::_exit(writer(i, ready[1], go[0]));
        }
        char byte = 0;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(::read(ready[0], &byte, 1), 1);
        EXPECT_EQ(::write(go[1], "gg", 2), 2);
        for (pid_t child : children) {
            int status = -1;
            ::waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "trial " << trial;
        }
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            ::close(fd);
        const CardModel after = load_image(image);
        landed += after.find({0x5015, 0x5501})->data.at(10) == 0xA1 &&
                  after.find({0x5015, 0x5502})->data.at(10) == 0xA2;
    }
    EXPECT_EQ(landed, trials);
}

}  // namespace
}  // namespace simcard::test
