/*
 * Gives the registration tests their inputs and a way to check the results. Cards are built in
 * memory, attached as virtual readers and read through the real card library, so the facts take
 * the same path as those of a physical card. The registry is read back here with direct calls
 * instead of through RegistryCache, so a mistake in the cache cannot hide itself. dword() and
 * text() build expected values in the stored form, ready to compare with what valuesOf() returns.
 */
#include "registration_support.h"

#include <gtest/gtest.h>

#include <memory>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "cardlib/card.h"
#include "cardlib/context.h"
#include "platform/virtual_reader.h"
#include "registration/card_facts_pkcs15.h"
#include "simcard/virtual_card.h"
#include "testing/cards.h"
#include "testing/certificates.h"
#include "testing/scoped_env.h"

namespace registration_test {

namespace {

struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyClose>;

// Opens for reading and never creates the key, so looking at a path does not change what a test
// observes.
KeyPtr openKey(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return nullptr;
    return KeyPtr(key);
}

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

}  // namespace

// Looks up the seven known value names only. A value that is absent is left out of the map, so a
// missing value and an empty one can be told apart.
std::optional<std::map<std::string, RegValue>> valuesOf(const std::string& path) {
    KeyPtr key = openKey(path);
    if (!key) return std::nullopt;
    std::map<std::string, RegValue> out;
    for (const char* name :
         {"KeyLen", "KeyUsage", "Flags", "KeyID", "KeyHint", "TokenID", "TokenName"}) {
        RegValue value;
        DWORD size = 0;
        // The first call, without a buffer, yields only the type and size; the second fills a
        // buffer of that size. No 64-byte limit applies here, unlike in the cache.
        if (RegQueryValueExA(key.get(), name, nullptr, &value.type, nullptr, &size) !=
            ERROR_SUCCESS) {
            continue;
        }
        value.data.resize(size);
        RegQueryValueExA(key.get(), name, nullptr, &value.type, value.data.data(), &size);
        out[name] = value;
    }
    return out;
}

// A missing key gives an empty list, the same as a key without subkeys, because the loop condition
// tests the handle.
std::vector<std::string> subkeysOf(const std::string& path) {
    std::vector<std::string> out;
    KeyPtr key = openKey(path);
    for (DWORD i = 0; key; ++i) {
        char name[256] = {};
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        out.emplace_back(name, length);
    }
    return out;
}

// GoogleTest finds this by argument lookup and uses it to show type and bytes when a comparison
// fails.
void PrintTo(const RegValue& value, std::ostream* out) {
    *out << "type " << value.type << " [";
    for (uint8_t b : value.data)
        *out << ' ' << static_cast<int>(b);
    *out << " ]";
}

// Spells the bytes out lowest first, as the registry holds them: 128 becomes 80 00 00 00 in hex.
RegValue dword(uint32_t value) {
    return {REG_DWORD, Bytes{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)}};
}

RegValue text(const std::string& value) {
    Bytes data(value.begin(), value.end());
    data.push_back(0);
    return {REG_EXPAND_SZ, data};
}

// Failures are reported as test expectations, and the facts come back empty or partly filled, so a
// caller continues after a failed bind.
vaultix::registration::CardFacts bindAndRead(const simcard::CardModel& model) {
    static const char* kReader = "Vaultix Registration Reader";
    vaultix::registration::CardFacts facts;
    const vxtest::ScopedEnv noRealReaders("VAULTIX_PCSCLITE", "none");
    auto card = std::make_shared<simcard::VirtualCard>(model);
    // The reader has to be attached before the context is established, since it is looked up by
    // name among the readers the context lists.
    platform::attach_virtual_reader(kReader, card);
    sc_context_t* ctx = nullptr;
    sc_card_t* connected = nullptr;
    sc_pkcs15_card_t* p15 = nullptr;
    EXPECT_EQ(sc_establish_context(&ctx, "default"), 0);
    sc_reader_t* reader = nullptr;
    for (int i = 0; ctx != nullptr && i < ctx->reader_count; ++i)
        if (std::string(ctx->reader[i]->name) == kReader) reader = ctx->reader[i];
    EXPECT_NE(reader, nullptr);
    if (reader != nullptr && sc_connect_card(reader, 0, &connected) == 0 &&
        sc_pkcs15_bind(connected, &p15) == 0) {
        EXPECT_EQ(vaultix::registration::readCardFacts(p15, facts), 0);
    }
    // Released in reverse order of creation: the bound card uses the connection, and the
    // connection uses the context. Each pointer is tested because an earlier step may have failed.
    if (p15 != nullptr) sc_pkcs15_unbind(p15);
    if (connected != nullptr) sc_disconnect_card(connected, 0);
    if (ctx != nullptr) sc_release_context(ctx);
    platform::detach_all_virtual_readers();
    return facts;
}

// Returns the complete modulus, highest byte first and without a leading zero byte, so its size is
// the key length in bytes. A certificate that does not parse fails the test and gives an empty
// result.
Bytes modulusOf(const Bytes& der) {
    const unsigned char* p = der.data();
    std::unique_ptr<X509, Deleter<X509_free>> cert(
        d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    EXPECT_TRUE(cert);
    if (!cert) return {};
    EVP_PKEY* key = X509_get0_pubkey(cert.get());
    BIGNUM* n = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(key, "n", &n), 1);
    // EVP_PKEY_get_bn_param allocates the number for the caller, so it needs its own owner. The
    // key above is borrowed from the certificate and must not be freed.
    std::unique_ptr<BIGNUM, Deleter<BN_free>> modulus(n);
    Bytes out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    return out;
}

simcard::Certificate ecCertificate() {
    return simcard::Certificate::from_der(vxtest::EcCertificate("Vaultix EC CA"));
}

const Bytes kLongId = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18,
                       0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f, 0x20, 0x21};

const simcard::CardModel& chainCard() {
    // Built on the first call and shared by later ones, so tests must treat the model as
    // read-only.
    static const simcard::CardModel model = [] {
        simcard::CardProfile p =
            vxtest::testProfile({.keys = {simcard::KeyUse::Sign},
                                 .caCount = 2,
                                 .serial = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6}});
        // 12 characters and 20 spaces make 32, so a cut at 30 still ends in spaces.
        p.label = "Vaultix card" + std::string(20, ' ');
        p.keys[0].id = kLongId;
        p.ca_certificates = {ecCertificate()};
        return simcard::build_card(p);
    }();
    return model;
}

}  // namespace registration_test
