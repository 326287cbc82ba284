// No copy of a PIN, an unblocking code or a PKCS#12 password is left behind by the core's card
// operations that take one (import, certificate update, key deletion, PIN change and unblock):
// neither in memory they release nor on the stack they ran on (testing/secret_copies.h). The
// card never sees the watched values: a VERIFY of the watched PIN reaches it as the card's own
// PIN, and the PIN change and unblock are answered in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "cardtool/cert_update.h"
#include "cardtool/import.h"
#include "cardtool/key_deletion.h"
#include "cardtool/pin_change.h"
#include "cardtool_test/import_cards.h"
#include "cardtool_test/key_cards.h"
#include "delete_fixture.h"
#include "platform/virtual_reader.h"
#include "simcard/virtual_card.h"
#include "testing/certificates.h"
#include "testing/pkcs12_files.h"
#include "testing/secret_copies.h"

using namespace cardtool_test;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPin = "739150";
constexpr std::string_view kNewPin = "840261";
constexpr std::string_view kPuk = "46208517";
constexpr std::string_view kPassword = "Qz7-pass";

// The test cards' user PIN, which a VERIFY of kPin becomes.
constexpr uint8_t kCardPin[] = {'1', '2', '3', '4'};

class PinTranslating : public platform::CardEndpoint {
  public:
    explicit PinTranslating(std::shared_ptr<platform::CardEndpoint> card)
        : card_(std::move(card)) {}
    std::vector<uint8_t> atr() override { return card_->atr(); }
    void reset() override { card_->reset(); }
    std::vector<uint8_t> transmit(const std::vector<uint8_t>& apdu) override {
        const bool changeOrUnblock = apdu.size() > 5 && (apdu[1] == 0x24 || apdu[1] == 0x2C);
        if (changeOrUnblock) return {0x90, 0x00};
        const bool verifiesPin = apdu.size() == 5 + kPin.size() && apdu[1] == 0x20 &&
                                 std::equal(kPin.begin(), kPin.end(), apdu.begin() + 5);
        if (!verifiesPin) return card_->transmit(apdu);
        std::vector<uint8_t> verify{0x00, 0x20, apdu[2], apdu[3], sizeof kCardPin};
        verify.insert(verify.end(), std::begin(kCardPin), std::end(kCardPin));
        return card_->transmit(verify);
    }

  private:
    std::shared_ptr<platform::CardEndpoint> card_;
};

class PinCopies : public WriteTest {
  protected:
    void connect(const simcard::CardModel& model) {
        platform::attach_virtual_reader(
            readerName(0),
            std::make_shared<PinTranslating>(std::make_shared<simcard::VirtualCard>(model)));
        readers = session.establishContext();
        ASSERT_GT(session.connectToCard(0).code, 0);
    }

    static void expectNone(const vxtest::SecretCopies& copies) {
        EXPECT_EQ(copies.result, 0);
        EXPECT_EQ(copies.released, 0);
        for (std::string_view left : copies.onStack)
            ADD_FAILURE() << "left on the stack: " << left;
    }

    static vxtest::SecretCopies search(const std::function<int()>& operation) {
        return vxtest::searchSecretCopies({kPin, kNewPin, kPuk, kPassword}, operation);
    }
};

TEST_F(PinCopies, Import) {
    connect(import_test::waitingKeysCard());
    const fs::path file = tempRoot() / "pin_copies.p12";
    vxtest::Pkey key = vxtest::rsaKey(1024);
    vxtest::CertSpec spec;
    spec.commonName = "Watched import";
    spec.keyUsage = 0x80;
    vxtest::Cert cert =
        vxtest::makeCert(key.get(), spec, import_test::outsideCa(), import_test::outsideCaKey());
    vxtest::writePkcs12(file, std::string(kPassword), key.get(), cert.get(), {},
                        vxtest::Pkcs12Cipher::Aes);
    expectNone(search([&] {
        cardtool::ImportFile loaded;
        const cardtool::ImportLoad load =
            cardtool::loadImportFile(file.string(), kPassword, loaded);
        if (load.code != 0) return load.code;
        const int r = cardtool::importFile(session.p15card(), loaded, "Watched", kPin).code;
        return r < 0 ? r : 0;
    }));
}

TEST_F(PinCopies, CertificateUpdate) {
    connect(chainCard().model);
    vxtest::CertSpec spec;
    spec.commonName = "Lonely key (renewed)";
    spec.serial = 78;
    spec.keyUsage = 0xA0;
    const ChainCard& c = chainCard();
    vxtest::Cert renewed =
        vxtest::makeCert(c.keys.at("Lonely key").get(), spec, c.cas.at("Lonely Root").get(),
                         c.keys.at("Lonely Root").get());
    const fs::path file = tempRoot() / "pin_copies.cer";
    vxtest::writeDer(file, renewed.get());
    cardtool::CertUpdate update(session.p15card());
    ASSERT_EQ(update.load(file.string()).code, 0);
    expectNone(search([&] { return update.update(kPin).code; }));
}

TEST_F(PinCopies, KeyDeletion) {
    connect(chainCard().model);
    const cardtool::KeyList keys = cardtool::listKeys(session.p15card());
    const auto shown = std::find(keys.texts.begin(), keys.texts.end(), "Lonely key");
    ASSERT_NE(shown, keys.texts.end());
    const int index = static_cast<int>(shown - keys.texts.begin());  // the combo box's index
    expectNone(
        search([&] { return cardtool::deleteKey(session.p15card(), keys, index, kPin).code; }));
}

TEST_F(PinCopies, PinChangeAndUnblock) {
    connect(chainCard().model);
    const struct {
        const char* name;
        cardtool::PinMode mode;
        std::string_view first;
    } operations[] = {
        {"change", cardtool::PinMode::Change, kPin},
        {"unblock", cardtool::PinMode::Unblock, kPuk},
    };
    for (const auto& op : operations) {
        SCOPED_TRACE(op.name);
        expectNone(search([&] {
            return cardtool::changeUnblock(op.mode, session.p15card(), session.userPin(), op.first,
                                           kNewPin, kNewPin)
                .result;
        }));
    }
}

// The search itself sees what it claims: a short string moved from on the stack leaves the
// value's bytes after the first, and a block released unwiped is found.
TEST_F(PinCopies, TheSearchSeesCopies) {
    const vxtest::SecretCopies copies = search([] {
        std::string moved(kPin);
        std::string kept(std::move(moved));
        const int size = static_cast<int>(kept.size());
        std::fill(kept.begin(), kept.end(), '\0');  // only the moved-from string keeps it
        void* block = ::operator new(32);  // called directly: a new-expression may be left out
        std::memcpy(block, kPassword.data(), kPassword.size());
        ::operator delete(block, 32);
        return size;
    });
    EXPECT_EQ(copies.released, 1);
    EXPECT_EQ(copies.onStack, std::vector<std::string_view>{kPin});
}

}  // namespace
