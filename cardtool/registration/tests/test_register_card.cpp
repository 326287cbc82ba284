// Registration of whole cards made in process and read through the card library: the stores,
// the key-provider property, the provider's registry key, a second run, and registerCert's
// refusals.
#include <gtest/gtest.h>

#include "registration/container_name.h"
#include "registration/register_certs.h"
#include "registration_support.h"
#include "testing/cards.h"
#include "testing/cert_stores.h"
#include "testing/temp_environment.h"

namespace {

using namespace registration_test;
using vaultix::registration::CardFacts;
using vaultix::registration::registerCert;
using vaultix::registration::registerCerts;
using vaultix::registration::RegistryCache;

// Spelled out here instead of taken from the library, so the tests also check where registration
// puts its keys.
const std::string kArea = "Software\\TavroVaultix\\CSP\\pkcs11";
// High half of the byte first, in lower case: 0xA1 gives "a1". The container name is compared as
// text, so the case of the digits matters.
std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

// DER bytes of one card's certificates, sorted by role. A field stays empty when chainOf did not
// find the expected set.
struct Chain {
    Bytes user, intermediate, root, ec;
};

// Relies on the order of the CA certificates on the card: root, intermediate, then the EC one.
// With more than one user certificate the last would win, so this suits cards with a single one.
Chain chainOf(const CardFacts& card) {
    Chain chain;
    std::vector<Bytes> cas;
    // Both arms of the conditional are lvalues: emplace_back returns a reference to the new
    // element, so the assignment goes either there or to chain.user.
    for (const auto& cert : card.certificates)
        (cert.authority ? cas.emplace_back(cert.der) : chain.user) = cert.der;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. The size test below
    // then guards the indexing.
    EXPECT_EQ(cas.size(), 3u);
    if (cas.size() == 3) {
        chain.root = cas[0];
        chain.intermediate = cas[1];
        chain.ec = cas[2];
    }
    return chain;
}

// UTF-16 of the first plane as UTF-8, as the registry key names are stored.
std::string utf8Of(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes: U+00FC gives 0xC0 | 0x03 = 0xC3, then 0x80 | 0x3C = 0xBC.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes for the rest of the first plane. Surrogate pairs are not joined, so text
            // passed in must not contain them.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class RegisterCard : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so no test sees the stores or keys another one
    // left.
    vxtest::TempEnvironment registry;
};

TEST_F(RegisterCard, PutsEachCertificateInItsStoreAndRecordsTheUserKey) {
    const CardFacts card = bindAndRead(chainCard());
    // One user certificate and three CAs; chainOf depends on this split.
    ASSERT_EQ(card.certificates.size(), 4u);
    const Chain chain = chainOf(card);
    EXPECT_EQ(card.serial, "A1B2C3D4E5F6");

    const auto result = registerCerts(card);
    EXPECT_EQ(result.errors, 1);  // the EC certificate: no RSA key hint
    EXPECT_EQ(result.closingLine, "Certificate registration done, 1 error(s)");

    // The stores are compared whole, which also shows that the refused EC certificate ended up in
    // none of them.
    EXPECT_EQ(vxtest::store_certificates("ROOT"), std::vector<Bytes>{chain.root});
    EXPECT_EQ(vxtest::store_certificates("CA"), std::vector<Bytes>{chain.intermediate});
    EXPECT_EQ(vxtest::store_certificates("MY"), std::vector<Bytes>{chain.user});

    // Label cut at 30 characters, its trailing spaces gone; 15 of the 18 ID bytes; the hint.
    const Bytes modulus = modulusOf(chain.user);
    // The hint is the first 20 bytes that modulusOf returns, so it adds 40 hex digits to the
    // container name.
    const Bytes hint(modulus.begin(), modulus.begin() + 20);
    const std::string container = "Vaultix card-A1B2C3D4E5F6-" +
                                  hex(Bytes(kLongId.begin(), kLongId.begin() + 15)) + "-" +
                                  hex(hint);
    const auto info = vxtest::prov_info_in_my(chain.user);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->provider, u"TavroCSP");
    EXPECT_EQ(info->type, 1u);
    // The key type shows in three places that must agree: 2 here, the subkey "SIG" and "KeyUsage"
    // 2 below. An exchange key has 1, "KEYEX" and 1.
    EXPECT_EQ(info->key_spec, 2u);
    // Widening char by char is enough because this name is plain ASCII;
    // NonAsciiNamesAreCutBetweenLetters covers other letters.
    EXPECT_EQ(info->container, std::u16string(container.begin(), container.end()));

    EXPECT_EQ(subkeysOf(kArea), std::vector<std::string>{container});
    EXPECT_EQ(subkeysOf(kArea + "\\" + container), std::vector<std::string>{"SIG"});
    const auto values = valuesOf(kArea + "\\" + container + "\\SIG");
    ASSERT_TRUE(values);
    // The stored text keeps the padding that the container name loses: 12 characters, 20 spaces
    // and 11 for the PIN suffix make 43, within the 49 taken below. In the container name the cut
    // at 30 falls among the spaces, so only "Vaultix card" is left.
    const std::string token = "Vaultix card" + std::string(20, ' ') + " (User PIN)";
    const std::map<std::string, RegValue> expected = {
        {"KeyLen", dword(128)},
        {"KeyUsage", dword(2)},
        {"Flags", dword(3)},
        {"KeyID", {REG_BINARY, kLongId}},
        {"KeyHint", {REG_BINARY, hint}},
        {"TokenID", text("A1B2C3D4E5F6")},
        {"TokenName", text(token.substr(0, 49))},
    };
    // The whole map is compared, so an additional value fails as well as a wrong one. "KeyID"
    // holds all 18 ID bytes, although the container name uses 15.
    EXPECT_EQ(*values, expected);
}

TEST_F(RegisterCard, SecondRunChangesNothingAndReportsTheSameErrors) {
    const CardFacts card = bindAndRead(chainCard());
    const auto first = registerCerts(card);
    const std::string after = vxtest::read_file(registry.registry_file());
    const auto second = registerCerts(card);
    // Finding the user key already recorded must not count as an error; only the EC certificate is
    // refused again.
    EXPECT_EQ(second.errors, first.errors);
    EXPECT_EQ(second.closingLine, first.closingLine);
    EXPECT_EQ(vxtest::read_file(registry.registry_file()), after);
}

// A card whose first user certificate file cannot be read: that certificate is not registered
// and counts as an error; the other one is registered.
TEST_F(RegisterCard, UnreadableCertificateCountsAsAnError) {
    static const simcard::CardModel base = simcard::build_card(vxtest::testProfile(
        {.keys = {simcard::KeyUse::Both, simcard::KeyUse::Both}, .labelled = false}));
    const simcard::FilePath firstUserCert = {0x5015, 0x5501};
    // The first header announces 0x0210 = 528 content bytes in a file of 10, the second 0x7FFF =
    // 32767 with a single byte following.
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"truncated", {0x30, 0x82, 0x02, 0x10, 0x30, 0x82, 0x01, 0x00, 0xA0, 0x03}},
        {"length past the file", {0x30, 0x82, 0x7F, 0xFF, 0x00}},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so the replaced file does not carry over to the next one.
        simcard::CardModel model = base;
        ASSERT_TRUE(model.put_file(firstUserCert, c.file));
        const CardFacts card = bindAndRead(model);
        EXPECT_EQ(card.certificates.size(), 2u);  // the CA and the second user certificate
        EXPECT_EQ(card.unreadable, 1);
        // The unreadable certificate has no entry in card.certificates, so registerCerts can learn
        // of it only from the count in card.unreadable.
        const auto result = registerCerts(card);
        EXPECT_EQ(result.errors, 1);
        EXPECT_EQ(result.closingLine, "Certificate registration done, 1 error(s)");
        // The same second certificate in every case: "MY" keeps one.
        EXPECT_EQ(vxtest::store_certificates("MY").size(), 1u);
    }
}

TEST_F(RegisterCard, ExchangeKeyIsRecordedUnderKeyexAndBackslashesStayInOneKey) {
    simcard::CardProfile p =
        vxtest::testProfile({.keys = {simcard::KeyUse::Both}, .labelled = false});
    // A backslash separates registry keys. Left in the container name it would make "Card..." a
    // subkey of "Dept", so the name gets "_" instead.
    p.label = "Dept\\Card";
    const CardFacts card = bindAndRead(simcard::build_card(p));
    EXPECT_EQ(registerCerts(card).errors, 0);

    const auto containers = subkeysOf(kArea);
    ASSERT_EQ(containers.size(), 1u);
    // rfind with position 0 tests for a prefix. What follows is the hint, which depends on the
    // card's key. The token part has 20 characters here, so the PIN suffix survives the cut at 30.
    EXPECT_EQ(containers[0].rfind("Dept_Card (User PIN)-010203040506-45-", 0), 0u) << containers[0];
    EXPECT_EQ(subkeysOf(kArea + "\\" + containers[0]), std::vector<std::string>{"KEYEX"});
    const auto values = valuesOf(kArea + "\\" + containers[0] + "\\KEYEX");
    ASSERT_TRUE(values);
    EXPECT_EQ(values->at("KeyUsage"), dword(1));
    EXPECT_EQ(values->at("TokenName"), text("Dept\\Card (User PIN)"));  // the label as it is
    // These two checks guard the use of element 0 as the user certificate below.
    ASSERT_FALSE(card.certificates.empty());
    ASSERT_FALSE(card.certificates[0].authority);
    const auto info = vxtest::prov_info_in_my(card.certificates[0].der);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->key_spec, 1u);
}

// The property's container name (UTF-16 from the name read as UTF-8) names the key
// registration wrote; "TokenName" and "TokenID" are whole letters, with a letter across each
// cut: 30 bytes of the container's token and serial parts, 63 of the stored texts.
TEST_F(RegisterCard, NonAsciiNamesAreCutBetweenLetters) {
    const Bytes user = chainOf(bindAndRead(chainCard())).user;
    const std::string u = "\xc3\xbc";  // two bytes
    // In the first two cases 29 + 2 = 31 bytes pass the cut at 30 but fit the stored limit of 63,
    // so the stored text stays whole. In the last two the letter fills bytes 63 and 64 and is
    // dropped, leaving 62; the "1" after it goes too.
    const struct {
        const char* why;
        std::string token, serial;
        std::string tokenName, tokenId;  // stored
    } cases[] = {
        {"token across 30", std::string(29, 'a') + u, "01", std::string(29, 'a') + u, "01"},
        {"serial across 30", "Card", std::string(29, '1') + u, "Card", std::string(29, '1') + u},
        {"token name across 63", std::string(62, 'a') + u, "01", std::string(62, 'a'), "01"},
        {"serial across 63", "Card", std::string(62, '1') + u + "1", "Card", std::string(62, '1')},
    };
    const BYTE id[] = {0x45};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The certificate is the same in every case but its container name changes, so in a shared
        // environment the check for exactly one container would count earlier ones.
        vxtest::TempEnvironment own;
        // Also new for each case, since a cache mirrors the registry it was loaded from. It is
        // passed unloaded: registerCert loads it when needed.
        RegistryCache cache;
        ASSERT_EQ(registerCert(user.data(), static_cast<DWORD>(user.size()), c.serial.c_str(),
                               false, c.token.c_str(), id, 1, cache),
                  ERROR_SUCCESS);
        const auto info = vxtest::prov_info_in_my(user);
        ASSERT_TRUE(info);
        const std::vector<std::string> containers = subkeysOf(kArea);
        ASSERT_EQ(containers.size(), 1u);
        // A name cut inside a letter would not be valid UTF-8 and could not come back unchanged
        // from UTF-16.
        EXPECT_EQ(utf8Of(info->container), containers[0]);
        const auto values = valuesOf(kArea + "\\" + containers[0] + "\\SIG");
        ASSERT_TRUE(values);
        EXPECT_EQ(values->at("TokenName"), text(c.tokenName));
        EXPECT_EQ(values->at("TokenID"), text(c.tokenId));
    }
}

TEST_F(RegisterCard, RegisterCertRefusals) {
    RegistryCache cache;
    // Well-formed DER, a SEQUENCE holding the INTEGER 1, but no certificate. Its lengths are
    // right, so the refusal is about the content.
    const BYTE junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    const BYTE id[] = {0x45};
    EXPECT_EQ(registerCert(junk, sizeof junk, "01", false, "Card", id, 1, cache),
              CRYPT_E_ASN1_BADTAG);
    // A proper certificate this time, but without the RSA modulus that the key hint is made from.
    const Bytes ec = ecCertificate().der();
    EXPECT_EQ(
        registerCert(ec.data(), static_cast<DWORD>(ec.size()), "01", false, "Card", id, 1, cache),
        NTE_FAIL);
    EXPECT_TRUE(vxtest::store_certificates("MY").empty());
    // Both refusals come before the registry is touched, so the cache was not even loaded.
    EXPECT_EQ(cache.state(), RegistryCache::State::NotLoaded);
}

}  // namespace

namespace {

// Nine user certificates under a chain of 31 CAs: 40 certificates.
TEST_F(RegisterCard, EveryCertificateOfAFortyCertificateCardIsRegistered) {
    const CardFacts card = bindAndRead(
        simcard::build_card(vxtest::testProfile({.keys = std::vector(9, simcard::KeyUse::Sign),
                                                 .labelled = false,
                                                 .caCount = 31,
                                                 .serial = Bytes(6, 0x40)})));
    // 9 + 31 = 40. The stores below must add up to the same number: 1 root, 30 intermediates and 9
    // user certificates.
    ASSERT_EQ(card.certificates.size(), 40u);
    const auto result = registerCerts(card);
    EXPECT_EQ(result.errors, 0);
    EXPECT_EQ(vxtest::store_certificates("ROOT").size(), 1u);
    EXPECT_EQ(vxtest::store_certificates("CA").size(), 30u);
    EXPECT_EQ(vxtest::store_certificates("MY").size(), 9u);
}

}  // namespace
