// The card served to pcscd by `vcard serve --vpcd` and reached through pcsclite as
// "Virtual PCD 00 00". Skipped when pcscd (with the vpcd driver) is not running.
#include <PCSC/winscard.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "card_fixture.h"
#include "pkcs15_reader.h"
#include "simcard/card_image.h"

namespace simcard::test {
namespace {

const char* const kReader = "Virtual PCD 00 00";

class VpcdCard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) !=
            SCARD_S_SUCCESS)
            GTEST_SKIP() << "pcscd is not running";
        if (!reader_listed()) GTEST_SKIP() << "pcscd has no reader \"" << kReader << "\" (vpcd)";
        // A card that an earlier test served may stay in the slot for a moment after its server
        // ends: wait until the slot is empty, so that the card seen next is this test's own.
        if (!wait_for_slot(false)) GTEST_SKIP() << kReader << " is serving another card";
        image_ = dir_ / "card.json";
        save_image(small_card(), image_);
        server_ = ::fork();
        if (server_ == 0) {
            const std::string cmd = std::string("exec ") + VCARD_PROGRAM + " serve --image " +
                                    image_.string() + " --vpcd 2>" + (dir_ / "serve.log").string();
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ASSERT_TRUE(wait_for_slot(true)) << "the card did not appear in " << kReader;
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnect(context_, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &card_,
                               &protocol),
                  SCARD_S_SUCCESS);
    }

    void TearDown() override {
        if (card_ != 0) SCardDisconnect(card_, SCARD_LEAVE_CARD);
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            int status = 0;
            ::waitpid(server_, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        if (context_ != 0) SCardReleaseContext(context_);
    }

    bool reader_listed() {
        char readers[4096];
        DWORD size = sizeof readers;
        if (SCardListReaders(context_, nullptr, readers, &size) != SCARD_S_SUCCESS) return false;
        for (const char* r = readers; *r != '\0'; r += std::strlen(r) + 1)
            if (std::strcmp(r, kReader) == 0) return true;
        return false;
    }

    // Waits up to 10 s for the reader to hold a card (or none).
    bool wait_for_slot(bool card) {
        SCARD_READERSTATE state{};
        state.szReader = kReader;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        for (int i = 0; i < 40; ++i) {
            const LONG rc = SCardGetStatusChange(context_, 250, &state, 1);
            if (rc != SCARD_S_SUCCESS && rc != static_cast<LONG>(SCARD_E_TIMEOUT)) return false;
            if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == card) return true;
            state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        }
        return false;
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
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    pid_t server_ = -1;
};

TEST_F(VpcdCard, AnswersThroughPcscdLikeInProcess) {
    EXPECT_EQ(atr(), small_card().atr);
    FunctionEndpoint card([this](const Bytes& apdu) { return send(apdu); });

    const Application app = read_application(card);
    ASSERT_EQ(app.private_keys.size(), 2u);
    ASSERT_EQ(app.certificates.size(), 3u);
    EXPECT_EQ(app.token.serial_number, small_card().serial);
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
