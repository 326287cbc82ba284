/*
 * Builds a card on which some keys lack certificates, keeps the matching private keys in the
 * program, and asks ROMINI what it serves from such a card. One static set of keys feeds both the
 * card and the accessors, which is what lets a test issue a certificate that fits a key already on
 * the card. After an import, rominiContainers lists the certificates found, rominiSign uses a
 * container's key, and verifiesWithCertificate tells whether the two belong together. Each ROMINI
 * call opens a session of its own.
 */
#include "import_cards.h"

#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "cardmod.h"
#include "mdhost/card_session.h"
#include "simcard/personalize.h"

namespace import_test {
namespace {

// The member initialisers run before the constructor body, so the outside CA's key exists by the
// time its certificate is made.
struct Halves {
    test_makers::Pkey sign = test_makers::rsaKey(1024);
    test_makers::Pkey decrypt = test_makers::rsaKey(1024);
    test_makers::Pkey outside = test_makers::rsaKey(1024);
    test_makers::Pkey outsideCaKey = test_makers::rsaKey(1024);
    test_makers::Cert outsideCa;
    Halves() {
        test_makers::CertSpec ca;
        ca.commonName = "Outside CA";
        ca.ca = true;
        ca.keyUsage = 0x04 | 0x02;  // keyCertSign, cRLSign
        // No issuer certificate is passed and the CA's own key signs, which makes the certificate
        // self-signed.
        outsideCa = test_makers::makeCert(outsideCaKey.get(), ca, nullptr, outsideCaKey.get());
    }
};

// Everyone must go through this one instance. A second set would hold different keys, and
// certificates made with them would not match the card.
Halves& halves() {
    static Halves h;
    return h;
}

// Throws for a key that is not RSA, so a bad key stops the card from being built.
simcard::RsaKey keyOf(EVP_PKEY* k) {
    auto key = simcard::RsaKey::from_evp(k);
    if (!key) throw std::runtime_error("not an RSA key");
    return *key;
}

simcard::KeySpec spec(uint8_t id, simcard::KeyUse use, const char* label) {
    simcard::KeySpec k;
    k.bits = 1024;
    k.use = use;
    k.id = {id};
    k.label = label;
    return k;
}

}  // namespace

const simcard::CardModel& waitingKeysCard() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p;
        // The last byte differs from the serial in cards.cpp, so the two cards can be told apart.
        p.serial = {1, 2, 3, 4, 5, 7};
        p.ca_bits = 1024;
        p.keys.push_back(spec(0x45, simcard::KeyUse::Sign, "Signature key"));
        p.keys.push_back(spec(0x46, simcard::KeyUse::Decrypt, "Encryption key"));
        simcard::KeySpec sign = spec(0x47, simcard::KeyUse::Sign, "Waiting sign key");
        // The key comes from the program instead of being generated for the card, and its
        // certificate is held back. A test can thus make the missing certificate later from
        // waitingSignKey().
        sign.key = keyOf(halves().sign.get());
        sign.certificate_on_card = false;
        p.keys.push_back(sign);
        simcard::KeySpec decrypt = spec(0x48, simcard::KeyUse::Decrypt, "Waiting decrypt key");
        decrypt.key = keyOf(halves().decrypt.get());
        decrypt.certificate_on_card = false;
        p.keys.push_back(decrypt);
        simcard::KeySpec outside = spec(0x49, simcard::KeyUse::Sign, "Outside user");
        outside.key = keyOf(halves().outside.get());
        test_makers::CertSpec user;
        user.commonName = "Outside user";
        user.keyUsage = 0x80;
        test_makers::Cert cert = test_makers::makeCert(
            halves().outside.get(), user, halves().outsideCa.get(), halves().outsideCaKey.get());
        // This certificate is supplied ready-made because its issuer is the outside CA, not the
        // card's own.
        outside.certificate = simcard::Certificate::from_x509(cert.get());
        p.keys.push_back(outside);
        return simcard::build_card(p);
    }();
    return model;
}

// The pointers returned here and by the next three functions belong to the static set and must not
// be freed by the caller.
EVP_PKEY* waitingSignKey() {
    return halves().sign.get();
}
EVP_PKEY* waitingDecryptKey() {
    return halves().decrypt.get();
}
EVP_PKEY* outsideCaKey() {
    return halves().outsideCaKey.get();
}
X509* outsideCa() {
    return halves().outsideCa.get();
}

X509* cardCa() {
    static const test_makers::Cert ca = [] {
        // Certificate files 5501... hold the users' certificates, then the CAs': the one
        // with basic constraints cA.
        for (uint16_t fid = 0x5501; fid < 0x5510; ++fid) {
            const simcard::FileNode* f = waitingKeysCard().find(simcard::FilePath{0x5015, fid});
            if (!f) continue;
            const unsigned char* p = f->data.data();
            test_makers::Cert c(d2i_X509(nullptr, &p, static_cast<long>(f->data.size())));
            if (c && (X509_get_extension_flags(c.get()) & EXFLAG_CA)) return c;
        }
        // A throw leaves the static uninitialised, so the next call searches again.
        throw std::runtime_error("no CA certificate on the card");
    }();
    return ca.get();
}

namespace {

const mdhost::MinidriverLibrary& romini() {
    static const mdhost::MinidriverLibrary library(ROMINI_LIBRARY);
    return library;
}

}  // namespace

// Returns 0 as soon as a session can be constructed; the session closes again on return.
DWORD rominiAcquire(const std::string& reader) {
    try {
        mdhost::CardSession session(romini(), reader);
        return 0;
    } catch (const mdhost::CardError& e) {
        return e.code;
    }
}

std::vector<ServedContainer> rominiContainers(const std::string& reader) {
    const mdhost::MinidriverLibrary& library = romini();
    mdhost::CardSession session(library, reader);
    const mdhost::Bytes map = session.ReadFile("mscp", "cmapfile");
    std::vector<ServedContainer> out;
    CONTAINER_MAP_RECORD record;
    // The index is the record's position in the map, and skipped records still count: with record
    // 0 unused, the next container has index 1 and its file name ends in 01.
    for (size_t i = 0; (i + 1) * sizeof record <= map.size(); ++i) {
        std::memcpy(&record, map.data() + i * sizeof record, sizeof record);
        if (!(record.bFlags & CONTAINER_MAP_VALID_CONTAINER)) continue;
        // A record can be flagged valid and still have no key size; there is then no key type from
        // which to form a file name.
        if (!record.wSigKeySizeBits && !record.wKeyExchangeKeySizeBits) continue;
        ServedContainer c;
        c.index = static_cast<int>(i);
        c.signature = record.wSigKeySizeBits != 0;
        char name[8];
        std::snprintf(name, sizeof name, "%s%02x", c.signature ? "ksc" : "kxc",
                      static_cast<unsigned>(i));
        // An exception here abandons the whole listing, so callers do not get a partial one.
        const mdhost::Bytes cert = session.ReadFile("mscp", name);
        c.certificate.assign(cert.begin(), cert.end());
        out.push_back(c);
    }
    return out;
}

// Verifies the PIN and signs in one session. A refused PIN throws instead of returning an empty
// signature.
Bytes rominiSign(const std::string& reader, const ServedContainer& container, const Bytes& digest) {
    const mdhost::MinidriverLibrary& library = romini();
    mdhost::CardSession session(library, reader);
    DWORD attempts = 0;
    if (session.VerifyPin({'1', '2', '3', '4'}, &attempts) != 0)
        throw std::runtime_error("ROMINI refused the PIN");
    const mdhost::Bytes sig = session.Sign(
        static_cast<BYTE>(container.index), container.signature ? AT_SIGNATURE : AT_KEYEXCHANGE,
        CALG_SHA1, nullptr, false, mdhost::Bytes(digest.begin(), digest.end()));
    return Bytes(sig.begin(), sig.end());
}

// Takes the digest itself, not the data it was made from. An undecodable certificate gives false,
// just like a signature that does not match.
bool verifiesWithCertificate(const Bytes& certificateDer, const Bytes& digest,
                             const Bytes& signature) {
    const unsigned char* p = certificateDer.data();
    test_makers::Cert cert(d2i_X509(nullptr, &p, static_cast<long>(certificateDer.size())));
    if (!cert) return false;
    test_makers::Pkey key(X509_get_pubkey(cert.get()));
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    return ctx && EVP_PKEY_verify_init(ctx.get()) == 1 &&
           EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
           EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) == 1 &&
           EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), digest.data(),
                           digest.size()) == 1;
}

}  // namespace import_test
