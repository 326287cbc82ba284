// The library through the real PC/SC stack: a card served by `vcard serve --vpcd` in pcscd's
// reader "Virtual PCD 00 00". Skipped when pcscd (with the vpcd driver) is not there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "cardlib/card.h"
#include "cardlib/crypto.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15.h"
#include "testing/vpcd_card.h"

namespace {

// Runs the card library from connection to signature against a card image served to pcscd. The
// fixture creates the image with the vcard program, serves it, opens a context and picks the
// reader by name; the test then connects, binds, verifies the PIN and signs. The handles are
// fixture members, so teardown can release whatever was reached when an assertion ends the test
// early.
const char* const kReader = vxtest::VpcdCard::kReader;

class VpcdTest : public vxtest::VpcdCardTest {
  protected:
    VpcdTest() : VpcdCardTest(VCARD_PROGRAM) {}

    void SetUpCard() override {
        const std::string create = std::string(VCARD_PROGRAM) +
                                   " create --key bits=1024,use=sign --ca-bits 1024 --out " +
                                   image() + " >/dev/null";
        ASSERT_EQ(std::system(create.c_str()), 0);
        ASSERT_TRUE(serve());
        ASSERT_EQ(sc_establish_context(&ctx_, "default"), 0);
        reader_ = find_reader();
        ASSERT_NE(reader_, nullptr) << kReader;
    }

    void TearDown() override {
        // Handles go in the reverse order of their creation, since the binding was made on the
        // card and the card on the context; those still null are skipped.
        if (p15_) sc_pkcs15_unbind(p15_);
        if (card_) sc_disconnect_card(card_, 0);
        if (ctx_) sc_release_context(ctx_);
        VpcdCardTest::TearDown();
    }

    sc_reader_t* find_reader() {
        for (int i = 0; i < ctx_->reader_count; ++i)
            if (std::string(ctx_->reader[i]->name) == kReader) return ctx_->reader[i];
        return nullptr;
    }

    sc_context_t* ctx_ = nullptr;
    sc_reader_t* reader_ = nullptr;
    sc_card_t* card_ = nullptr;
    sc_pkcs15_card_t* p15_ = nullptr;
};

}  // namespace

TEST_F(VpcdTest, BindVerifyAndSign) {
    ASSERT_GT(sc_detect_card_presence(reader_, 0), 0);
    ASSERT_EQ(sc_connect_card(reader_, 0, &card_), 0);
    // rfind with position 0 matches only at the start, so this is a prefix test and the rest of
    // the driver name may vary.
    EXPECT_EQ(std::string(card_->driver->name).rfind("Siemens CardOS", 0), 0u);
    ASSERT_EQ(sc_lock(card_), 0);
    ASSERT_EQ(sc_pkcs15_bind(card_, &p15_), 0);
    EXPECT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_CERT_X509, nullptr, 0), 2);
    sc_pkcs15_object_t* pin = nullptr;
    sc_pkcs15_object_t* key = nullptr;
    ASSERT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_AUTH_PIN, &pin, 1), 1);
    ASSERT_EQ(sc_pkcs15_get_objects(p15_, SC_PKCS15_TYPE_PRKEY, &key, 1), 1);
    // The wrong PIN comes first to show that one failure is reported and leaves two tries; the
    // right one must follow before the key is used.
    EXPECT_EQ(sc_pkcs15_verify_pin(p15_, pin, reinterpret_cast<const u8*>("0000"), 4), -1214);
    EXPECT_EQ(static_cast<sc_pkcs15_pin_info_t*>(pin->data)->tries_left, 2);
    ASSERT_EQ(sc_pkcs15_verify_pin(p15_, pin, reinterpret_cast<const u8*>("1234"), 4), 0);
    u8 hash[20] = {7}, sig[512];
    // Success is the signature length, not zero: a 1024-bit RSA key gives 128 bytes.
    EXPECT_EQ(sc_pkcs15_compute_signature(p15_, key, 0x22, hash, 20, sig, sizeof sig), 128);
    EXPECT_EQ(sc_unlock(card_), 0);
}
