/*
 * Builds a card whose keys have known private halves, so that tests can make matching certificates
 * after the card is finished. The card and the accessors draw on one shared set of keys from
 * halves(), which is why a certificate made with an accessor's key fits the card. The pointers
 * handed out stay owned by static objects and must not be freed by the caller.
 */
#include "cardtool_test/import_cards.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "simcard/personalize.h"
#include "testing/cards.h"
#include "testing/certificates.h"

namespace import_test {
namespace {

struct Halves {
    vxtest::Pkey sign = vxtest::rsaKey(1024);
    vxtest::Pkey decrypt = vxtest::rsaKey(1024);
    vxtest::Pkey outside = vxtest::rsaKey(1024);
    vxtest::Pkey outsideCaKey = vxtest::rsaKey(1024);
    vxtest::Cert outsideCa;
    // The member initializers have run by now, so outsideCaKey exists and can sign its own
    // certificate.
    Halves() {
        vxtest::CertSpec ca;
        ca.commonName = "Outside CA";
        ca.ca = true;
        ca.keyUsage = 0x04 | 0x02;  // keyCertSign, cRLSign
        outsideCa = vxtest::makeCert(outsideCaKey.get(), ca, nullptr, outsideCaKey.get());
    }
};

// Generated on the first call and the same afterwards; a second set would no longer match the keys
// on the card.
Halves& halves() {
    static Halves h;
    return h;
}

simcard::RsaKey keyOf(EVP_PKEY* k) {
    auto key = simcard::RsaKey::from_evp(k);
    if (!key) throw std::runtime_error("not an RSA key");
    return *key;
}

// A 1024-bit key of the test card whose key pair is given.
simcard::KeySpec given(uint8_t id, simcard::KeyUse use, const char* label, EVP_PKEY* key) {
    simcard::KeySpec k;
    k.bits = 1024;
    k.use = use;
    k.id = {id};
    k.label = label;
    k.key = keyOf(key);
    return k;
}

}  // namespace

const simcard::CardModel& waitingKeysCard() {
    static const simcard::CardModel model = [] {
        // The test card's "Signature key" (iD 45) and "Encryption key" (46), then the rest.
        simcard::CardProfile p = vxtest::testProfile({.serial = {1, 2, 3, 4, 5, 7}});
        simcard::KeySpec sign =
            given(0x47, simcard::KeyUse::Sign, "Waiting sign key", halves().sign.get());
        // The key goes on the card without its certificate, which is what makes it wait for an
        // import.
        sign.certificate_on_card = false;
        p.keys.push_back(sign);
        simcard::KeySpec decrypt =
            given(0x48, simcard::KeyUse::Decrypt, "Waiting decrypt key", halves().decrypt.get());
        decrypt.certificate_on_card = false;
        p.keys.push_back(decrypt);
        simcard::KeySpec outside =
            given(0x49, simcard::KeyUse::Sign, "Outside user", halves().outside.get());
        vxtest::CertSpec user;
        user.commonName = "Outside user";
        user.keyUsage = 0x80;
        vxtest::Cert cert = vxtest::makeCert(halves().outside.get(), user, halves().outsideCa.get(),
                                             halves().outsideCaKey.get());
        // Setting the certificate explicitly keeps the outside CA as its issuer; the CA itself is
        // not added to the profile.
        outside.certificate = simcard::Certificate::from_x509(cert.get());
        p.keys.push_back(outside);
        return simcard::build_card(p);
    }();
    return model;
}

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

// Reads the certificate back from the finished card and keeps it for later calls. The outside CA
// cannot be picked up by mistake, since it is not on the card.
X509* cardCa() {
    static const vxtest::Cert ca = [] {
        // Certificate files 5501... hold the users' certificates, then the CAs': the one
        // with basic constraints cA.
        for (uint16_t fid = 0x5501; fid < 0x5510; ++fid) {
            const simcard::FileNode* f = waitingKeysCard().find(simcard::FilePath{0x5015, fid});
            // Unused numbers between 5501 and 550F are skipped, not taken as the end.
            if (!f) continue;
            // d2i_X509 moves the pointer it is given, so it gets a separate one. It returns null
            // for data that is no certificate, and the test below passes over that.
            const unsigned char* p = f->data.data();
            vxtest::Cert c(d2i_X509(nullptr, &p, static_cast<long>(f->data.size())));
            if (c && (X509_get_extension_flags(c.get()) & EXFLAG_CA)) return c;
        }
        throw std::runtime_error("no CA certificate on the card");
    }();
    return ca.get();
}

}  // namespace import_test
