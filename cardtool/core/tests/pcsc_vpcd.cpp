// The tool's core through the real PC/SC stack: a card served by `vcard serve --vpcd` in
// pcscd's reader "Virtual PCD 00 00". After a PIN change by the core, the minidriver (through
// mdhost, also over pcscd) accepts the new PIN and refuses the old one. Skipped when pcscd
// (with the vpcd driver) is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cardtool/card_session.h"
#include "cardtool/pin_change.h"

namespace fs = std::filesystem;
using namespace cardtool;

namespace {

const char* const kReader = "Virtual PCD 00 00";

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

class CorePcscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("cardtool-vpcd-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        setenv("VAULTIX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        const ReaderList readers = session_.establishContext();
        if (readers.code < 0) GTEST_SKIP() << "no PC/SC";
        for (int i = 0; i < session_.readerCount(); ++i)
            if (session_.readerName(i) == kReader) reader_ = i;
        if (reader_ < 0) GTEST_SKIP() << "pcscd has no reader \"" << kReader << "\" (vpcd)";
        // A card that an earlier test served may stay in the slot for a moment after its
        // server ends: wait until the slot is empty.
        waitForCard(false);
    }

    void TearDown() override {
        session_.release();
        stopServer();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    sc_reader_t* reader() { return session_.context()->reader[reader_]; }

    void waitForCard(bool present) {
        for (int i = 0; i < 100 && (sc_detect_card_presence(reader(), 0) > 0) != present; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void serve(const std::string& image) {
        server_ = ::fork();
        if (server_ == 0) {
            const std::string cmd = std::string("exec ") + VCARD_PROGRAM + " serve --image " +
                                    shellQuoted(image) + " --vpcd 2>/dev/null";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        waitForCard(true);
    }

    void stopServer() {
        if (server_ <= 0) return;
        ::kill(server_, SIGTERM);
        ::waitpid(server_, nullptr, 0);
        server_ = -1;
    }

    // mdhost verifies the PIN through the minidriver, in pcscd's reader.
    int romIniVerifies(const std::string& pin) {
        const std::string cmd = "printf '%s\\n' " + shellQuoted(pin) + " | " + MDHOST_PROGRAM +
                                " --reader " + shellQuoted(kReader) +
                                " --pin-stdin verify-pin >/dev/null 2>&1";
        return exitStatus(cmd);
    }

    fs::path dir_;
    CardSession session_;
    int reader_ = -1;
    pid_t server_ = -1;
};

TEST_F(CorePcscTest, PinChangedByTheToolIsTheOneTheMinidriverTakes) {
    const std::string image = (dir_ / "card.json").string();
    ASSERT_EQ(exitStatus(std::string(VCARD_PROGRAM) +
                         " create --key bits=1024,use=sign --ca-bits 1024 --out " +
                         shellQuoted(image) + " >/dev/null"),
              0);
    serve(image);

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
                            " list 2>" + shellQuoted((dir_ / "err").string()) + " >/dev/null";
    EXPECT_EQ(exitStatus(cmd), 1);
    std::ifstream in(dir_ / "err");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "No card inserted in this reader");
}

}  // namespace
