// The tool's core through the real PC/SC stack: a card served by `vcard serve --vpcd` in
// pcscd's reader "Virtual PCD 00 00". After a PIN change by the core, the minidriver (through
// mdhost, also over pcscd) accepts the new PIN and refuses the old one. Skipped when pcscd
// (with the vpcd driver) is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "cardtool/card_session.h"
#include "cardtool/pin_change.h"
#include "testing/vpcd_card.h"

using namespace cardtool;

namespace {

const char* const kReader = vxtest::VpcdCard::kReader;

std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int exitStatus(const std::string& cmd) {
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

class CorePcscTest : public vxtest::VpcdCardTest {
  protected:
    CorePcscTest() : VpcdCardTest(VCARD_PROGRAM) {}

    void SetUpCard() override {
        ASSERT_GE(session_.establishContext().code, 0);
        for (int i = 0; i < session_.readerCount(); ++i)
            if (session_.readerName(i) == kReader) reader_ = i;
        ASSERT_GE(reader_, 0) << "the card library does not list " << kReader;
    }

    void TearDown() override {
        session_.release();
        VpcdCardTest::TearDown();
    }

    // mdhost verifies the PIN through the minidriver, in pcscd's reader.
    int romIniVerifies(const std::string& pin) {
        const std::string cmd = "printf '%s\\n' " + shellQuoted(pin) + " | " + MDHOST_PROGRAM +
                                " --reader " + shellQuoted(kReader) +
                                " --pin-stdin verify-pin >/dev/null 2>&1";
        return exitStatus(cmd);
    }

    CardSession session_;
    int reader_ = -1;
};

TEST_F(CorePcscTest, PinChangedByTheToolIsTheOneTheMinidriverTakes) {
    ASSERT_EQ(exitStatus(std::string(VCARD_PROGRAM) +
                         " create --key bits=1024,use=sign --ca-bits 1024 --out " +
                         shellQuoted(image()) + " >/dev/null"),
              0);
    ASSERT_TRUE(serve());

    CardListing listed = session_.connectToCard(reader_);
    ASSERT_GT(listed.code, 0) << listed.output.text();
    ASSERT_EQ(listed.items.size(), 2u);  // the CA, then the user certificate
    EXPECT_TRUE(listed.items[0].authority);
    EXPECT_EQ(listed.output.paragraphs,
              std::vector<std::string>{"2 certificates were found on the card\n"});
    EXPECT_TRUE(listed.enablePinChange);

    PinOutcome o = changeUnblock(PinMode::Change, session_.p15card(), session_.userPin(), "1234",
                                 "2468", "2468");
    ASSERT_EQ(o.result, 0) << o.message;
    EXPECT_EQ(o.message, "PIN change successful");
    // The listing after the dialog: the same card, no reconnect.
    listed = session_.readCard();
    EXPECT_GT(listed.code, 0) << listed.output.text();
    session_.release();

    EXPECT_EQ(romIniVerifies("2468"), 0);
    EXPECT_NE(romIniVerifies("1234"), 0);
}

TEST_F(CorePcscTest, VaultixSaysWhenTheReaderIsEmpty) {
    session_.release();
    const std::string cmd = std::string(VAULTIX_PROGRAM) + " --reader " + shellQuoted(kReader) +
                            " list 2>" + shellQuoted(env_.dir().file("err")) + " >/dev/null";
    EXPECT_EQ(exitStatus(cmd), 1);
    std::ifstream in(env_.dir() / "err");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "No card inserted in this reader");
}

}  // namespace
