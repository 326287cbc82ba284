// Key deletion through the core on a card with every kind of chain: what goes (private keys,
// public key, certificate, the issuers nothing else needs), what stays, the message, ROMINI's
// containers afterwards; the checks before the card is touched; a stale list position; the
// write sequence's failures and the key cache.
#include <gtest/gtest.h>

#include <map>

#include "cardlib/errors.h"
#include "cardlib/pkcs15init.h"
#include "cardtool/key_deletion.h"
#include "cardtool/pin_change.h"
#include "cardtool_test/romini_view.h"
#include "delete_fixture.h"
#include "paragraphs.h"
#include "keyfiles/loaders.h"
#include "testing/case_names.h"

using namespace cardtool_test;

namespace {

// The CA certificates' labels on the card, in the order personalisation lists them.
const std::map<std::string, std::string> kCaLabel = {{"Lonely Root", "CA 1"},
                                                     {"Shared Root", "CA 2"},
                                                     {"Deep Root", "CA 3"},
                                                     {"Deep CA", "CA 4"},
                                                     {"Loop CA", "CA 5"}};

std::string certLabel(const std::string& name) {
    auto it = kCaLabel.find(name);
    return it == kCaLabel.end() ? name : it->second;
}

struct DeleteCase {
    const char* key;
    int certificates;
    std::vector<std::string> gone;  // certificates that go (users by label, CAs by name)
    std::vector<std::string> kept;  // certificates that must stay
};

void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.key;
}

class KeyDeletion : public WriteTest {
  protected:
    void SetUp() override {
        WriteTest::SetUp();
        ASSERT_EQ(connectTo(chainCard().model).items.size(), 8u + 5u) << "certificates listed";
    }
    int indexOf(const cardtool::KeyList& list, const std::string& label) {
        for (size_t i = 0; i < list.keys.size(); ++i)
            if (list.keys[i].label == label) return static_cast<int>(i) + 1;
        return -1;
    }
    cardtool::KeyDeletion deleteByLabel(const std::string& label, const char* pin = "1234") {
        const cardtool::KeyList list = cardtool::listKeys(session.p15card());
        return cardtool::deleteKey(session.p15card(), list, indexOf(list, label), pin);
    }
};

class DeleteCases : public KeyDeletion, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCases, KeyCertificateAndUnneededIssuersGo) {
    const DeleteCase& c = GetParam();
    const std::vector<std::string> certsBefore = onCard(SC_PKCS15_TYPE_CERT);
    const RominiView before = rominiView(readerName(0));
    ASSERT_TRUE(before.ok);

    const cardtool::KeyDeletion d = deleteByLabel(c.key);
    EXPECT_EQ(d.code, 0);
    EXPECT_EQ(para(d.output),
              "Deleted 1 private key and " + std::to_string(c.certificates) + " certificate(s)\n");
    EXPECT_EQ(d.certificates, c.certificates);
    EXPECT_TRUE(d.closeReadsClose);
    EXPECT_FALSE(d.clearPin);
    ASSERT_TRUE(d.listRebuilt);
    EXPECT_EQ(d.keys.keys.size(), 8u);
    EXPECT_FALSE(contains(d.keys.texts, std::string(c.key)));
    EXPECT_TRUE(keyCacheEmpty());

    const std::vector<std::string> certs = onCard(SC_PKCS15_TYPE_CERT);
    EXPECT_EQ(certs.size(), certsBefore.size() - c.gone.size());
    for (const auto& name : c.gone)
        EXPECT_FALSE(contains(certs, certLabel(name))) << name;
    for (const auto& name : c.kept)
        EXPECT_TRUE(contains(certs, certLabel(name))) << name;
    EXPECT_FALSE(contains(onCard(SC_PKCS15_TYPE_PRKEY), std::string(c.key)));
    EXPECT_FALSE(contains(onCard(SC_PKCS15_TYPE_PUBKEY), std::string(c.key)));
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_PRKEY).size(), 8u);

    // ROMINI no longer lists the key's container; the other containers stay.
    const RominiView after = rominiView(readerName(0));
    ASSERT_TRUE(after.ok);
    const size_t containersGone = c.certificates > 0 ? 1 : 0;
    EXPECT_EQ(after.containers.size(), before.containers.size() - containersGone);
}

const DeleteCase kDeleteCases[] = {
    {"Lonely key", 2, {"Lonely key", "Lonely Root"}, {"Shared Root", "Deep Root"}},
    {"Shared key A", 1, {"Shared key A"}, {"Shared Root", "Shared key B"}},
    {"Self-signed key", 1, {"Self-signed key"}, {}},
    {"Bare key", 0, {}, {"Lonely Root", "Shared Root"}},
    {"Deep key", 3, {"Deep key", "Deep CA", "Deep Root"}, {"Shared Root"}},
    // The key's certificate and its issuer issued each other: each goes once, the walk ends.
    {"Looped key", 2, {"Looped key", "Loop CA"}, {}},
    // The issuer is another key's certificate: that key keeps it.
    {"Issued key", 1, {"Issued key"}, {"Issuing key"}},
};

INSTANTIATE_TEST_SUITE_P(Chains, DeleteCases, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return vxtest::caseName(info.param.key); });

// A key stored twice under one identifier (signing and deciphering) goes whole.
TEST_F(KeyDeletion, SplitKeyBothPrivateKeysGo) {
    sc_profile* profile = nullptr;
    {
        sc_path_t mf;
        sc_format_path("3F00", &mf);
        sc_keycache_put_pin(&mf, 1, reinterpret_cast<const u8*>("1234"));
        ASSERT_EQ(sc_pkcs15init_bind(session.card(), "pkcs15", nullptr, &profile), 0);
        keyfiles::KeyArgs args;
        ASSERT_EQ(keyfiles::rsaKeyToArgs(chainCard().keys.at("Shared Root").get(), args), 0);
        sc_pkcs15_format_id("50", &args->id);
        ASSERT_EQ(keyfiles::replaceLabel(&args->label, "Split key"), 0);
        args->x509_usage = 0xA0;  // digitalSignature and keyEncipherment: both halves
        sc_pkcs15_object_t* pin = nullptr;
        ASSERT_EQ(sc_pkcs15_get_objects(session.p15card(), SC_PKCS15_TYPE_AUTH_PIN, &pin, 1), 1);
        args->auth_id = static_cast<sc_pkcs15_pin_info_t*>(pin->data)->auth_id;
        ASSERT_EQ(
            sc_pkcs15init_store_split_key(session.p15card(), profile, args.get(), nullptr, nullptr),
            0);
        sc_pkcs15init_unbind(profile);
        sc_keycache_clear();
    }
    const cardtool::KeyList list = cardtool::listKeys(session.p15card());
    int split = 0;
    for (const auto& k : list.keys)
        split += k.label == "Split key";
    ASSERT_EQ(split, 2);

    const cardtool::KeyDeletion d = deleteByLabel("Split key");
    EXPECT_EQ(d.code, 0) << d.output.text();
    EXPECT_EQ(para(d.output), "Deleted 1 private key and 0 certificate(s)\n");
    EXPECT_FALSE(contains(onCard(SC_PKCS15_TYPE_PRKEY), std::string("Split key")));
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_PRKEY).size(), 9u);
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_CERT).size(), 8u + 5u);
}

TEST_F(KeyDeletion, ChecksBeforeTheCardInOrder) {
    const cardtool::KeyList list = cardtool::listKeys(session.p15card());
    ASSERT_EQ(list.texts.front(), "Choose..");
    EXPECT_TRUE(list.deleteEnabled);
    struct Row {
        int index;
        const char* pin;
        const char* message;
    };
    const Row rows[] = {
        {0, "1234", "Please select a key"},
        {1, "", "Please enter your card's PIN code first\n"},
        {1, "123", "PIN code too short\n"},
        {1, "123456789", "PIN code too long\n"},
        {1, "12a4", "PIN code should consist of only digits\n"},
    };
    const size_t apdus = counted[0]->counts().commands;
    for (const Row& r : rows) {
        const cardtool::KeyDeletion d =
            cardtool::deleteKey(session.p15card(), list, r.index, r.pin);
        EXPECT_EQ(d.code, cardtool::kFieldsRejected) << r.message;
        EXPECT_EQ(para(d.output), r.message);
        EXPECT_FALSE(d.listRebuilt);
    }
    EXPECT_EQ(counted[0]->counts().commands, apdus) << "a refused field touched the card";
}

TEST_F(KeyDeletion, NoKeysAndNoBinding) {
    session.release();
    attachReaders({});
    const cardtool::KeyList none = cardtool::listKeys(nullptr);
    EXPECT_EQ(none.texts, std::vector<std::string>{"Unable to list keys"});
    EXPECT_FALSE(none.deleteEnabled);
    EXPECT_EQ(para(none.output), "Card removed\n");
}

TEST_F(KeyDeletion, WrongPinDeletesNothingAndRebuildsTheList) {
    const cardtool::KeyDeletion d = deleteByLabel("Lonely key", "9999");
    EXPECT_EQ(d.code, SC_ERROR_PIN_CODE_INCORRECT);
    EXPECT_EQ(para(d.output), "Error: incorrect PIN code\n");
    EXPECT_TRUE(d.clearPin);
    EXPECT_FALSE(d.closeReadsClose);
    EXPECT_TRUE(d.listRebuilt);
    EXPECT_EQ(d.keys.keys.size(), 9u);
    EXPECT_TRUE(keyCacheEmpty());
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_PRKEY).size(), 9u);
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_CERT).size(), 13u);
}

// The list the user chose from is out of date: the key at that position is gone and another
// key stands there now. The deletion finds no key with the shown identifier and label and
// deletes nothing.
TEST_F(KeyDeletion, StaleListPositionNeverDeletesAnotherKey) {
    const cardtool::KeyList shown = cardtool::listKeys(session.p15card());
    const int first = 1;
    const std::string firstLabel = shown.keys[0].label;
    ASSERT_EQ(cardtool::deleteKey(session.p15card(), shown, first, "1234").code, 0);
    // The same list, the same position again.
    const cardtool::KeyDeletion d = cardtool::deleteKey(session.p15card(), shown, first, "1234");
    EXPECT_EQ(d.code, SC_ERROR_INTERNAL);
    EXPECT_EQ(para(d.output), "Error internal error: -1400 (" +
                                  std::string(sc_strerror(SC_ERROR_INTERNAL)) + ")\n");
    EXPECT_TRUE(d.listRebuilt);
    EXPECT_EQ(d.keys.keys.size(), 8u);
    EXPECT_NE(d.keys.keys[0].label, firstLabel);
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_PRKEY).size(), 8u);
    EXPECT_TRUE(keyCacheEmpty());
}

// Without a card profile the sequence stops at the bind: nothing is deleted, the PIN leaves the
// cache.
TEST_F(KeyDeletion, FailedBindStopsTheSequence) {
    removeCardProfile();
    const cardtool::KeyDeletion d = deleteByLabel("Lonely key");
    installCardProfile();
    EXPECT_EQ(d.code, SC_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(para(d.output).rfind("Error binding card: -1201 (", 0), 0u) << d.output.text();
    EXPECT_TRUE(d.listRebuilt);
    EXPECT_TRUE(keyCacheEmpty());
    EXPECT_EQ(onCard(SC_PKCS15_TYPE_PRKEY).size(), 9u);
}

// The card taken out before the lock: the sequence stops there and says so.
TEST_F(KeyDeletion, CardRemovedStopsAtTheLock) {
    const cardtool::KeyList shown = cardtool::listKeys(session.p15card());
    platform::detach_all_virtual_readers();
    attachReaders({nullptr});
    const cardtool::KeyDeletion d = cardtool::deleteKey(session.p15card(), shown, 1, "1234");
    EXPECT_LT(d.code, 0);
    EXPECT_FALSE(d.closeReadsClose);
    EXPECT_TRUE(keyCacheEmpty());
}

}  // namespace
