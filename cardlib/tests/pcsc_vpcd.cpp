// The library through the real PC/SC stack: a card served by `vcard serve --vpcd` in pcscd's
// reader "Virtual PCD 00 00". Skipped when pcscd (with the vpcd driver) is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cardlib/card.h"
#include "cardlib/crypto.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15.h"

namespace fs = std::filesystem;

namespace {

const char* const kReader = "Virtual PCD 00 00";

class VpcdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("cardlib-vpcd-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        setenv("VAULTIX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
        if (sc_establish_context(&ctx_, "default") != 0) GTEST_SKIP() << "no PC/SC";
        reader_ = find_reader();
        if (!reader_) GTEST_SKIP() << "pcscd has no reader \"" << kReader << "\" (vpcd)";
        const std::string image = (dir_ / "card.json").string();
        const std::string create = std::string(VCARD_PROGRAM) +
                                   " create --key bits=1024,use=sign --ca-bits 1024 --out " +
                                   image + " >/dev/null";
        ASSERT_EQ(std::system(create.c_str()), 0);
        // A card that an earlier test served may stay in the slot for a moment after its server
        // ends: wait until the slot is empty, so that the card seen next is this test's own.
        for (int i = 0; i < 50 && sc_detect_card_presence(reader_, 0) > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server_ = ::fork();
        if (server_ == 0) {
            const std::string cmd = std::string("exec ") + VCARD_PROGRAM + " serve --image " +
                                    image + " --vpcd 2>/dev/null";
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && sc_detect_card_presence(reader_, 0) <= 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }

    void TearDown() override {
        if (p15_) sc_pkcs15_unbind(p15_);
        if (card_) sc_disconnect_card(card_, 0);
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        if (ctx_) sc_release_context(ctx_);
        fs::remove_all(dir_);
    }

    sc_reader_t* find_reader() {
        for (int i = 0; i < ctx_->reader_count; ++i)
            if (std::string(ctx_->reader[i]->name) == kReader) return ctx_->reader[i];
        return nullptr;
    }

    fs::path dir_;
    pid_t server_ = -1;
    sc_context_t* ctx_ = nullptr;
    sc_reader_t* reader_ = nullptr;
    sc_card_t* card_ = nullptr;
    sc_pkcs15_card_t* p15_ = nullptr;
};

}  // namespace

TEST_F(VpcdTest, BindVerifyAndSign) {
    ASSERT_GT(sc_detect_card_presence(reader_, 0), 0);
    ASSERT_EQ(sc_connect_card(reader_, 0, &card_), 0);
    EXPECT_EQ(std::string(card_->driver->name).rfind("Siemens CardOS", 0), 0u);
    ASSERT_EQ(sc_lock(card_), 0);
    ASSERT_EQ(sc_pkcs15_bind(card_, &p15_), 0);
    EXPECT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), 2);
    sc_pkcs15_object_t* pin = nullptr;
    sc_pkcs15_object_t* key = nullptr;
    ASSERT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_AUTH_PIN, &pin, 1), 1);
    ASSERT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_PRKEY, &key, 1), 1);
    EXPECT_EQ(sc_pkcs15_verify_pin(p15_, pin, reinterpret_cast<const u8*>("0000"), 4), -1214);
    EXPECT_EQ(static_cast<sc_pkcs15_pin_info_t*>(pin->data)->tries_left, 2);
    ASSERT_EQ(sc_pkcs15_verify_pin(p15_, pin, reinterpret_cast<const u8*>("1234"), 4), 0);
    u8 hash[20] = {7}, sig[512];
    EXPECT_EQ(sc_pkcs15_compute_signature(p15_, key, 0x22, hash, 20, sig, sizeof sig), 128);
    EXPECT_EQ(sc_unlock(card_), 0);
}
