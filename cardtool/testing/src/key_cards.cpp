/*
 * Builds one card whose certificates form short, shared, deep and looped chains. CA certificates
 * are made first, then the rows of kKeys are turned into keys with certificates, and the card is
 * built from both. Keys and CAs are looked up by name, so the names in the table, the CA list and
 * the maps must agree exactly.
 */
#include "cardtool_test/key_cards.h"

#include "simcard/personalize.h"
#include "testing/cards.h"
#include "testing/certificates.h"

namespace cardtool_test {
namespace {

simcard::Certificate fromMaker(const vxtest::Cert& cert) {
    return simcard::Certificate::from_x509(cert.get());
}

simcard::Certificate selfSigned(const simcard::RsaKey& key, const std::string& name, bool ca) {
    vxtest::CertSpec spec;
    spec.commonName = name;
    spec.ca = ca;
    // 0x06 is keyCertSign with cRLSign, 0x80 digitalSignature alone; issued() adds 0x20,
    // keyEncipherment, for users.
    spec.keyUsage = ca ? 0x06 : 0x80;
    return fromMaker(vxtest::makeCert(key.get(), spec, nullptr, nullptr));
}

simcard::Certificate issued(const simcard::RsaKey& key, const std::string& name, bool ca,
                            const simcard::Certificate& issuer, const simcard::RsaKey& issuerKey,
                            long serial = 1) {
    vxtest::CertSpec spec;
    spec.commonName = name;
    spec.ca = ca;
    spec.keyUsage = ca ? 0x06 : 0xA0;
    spec.serial = serial;
    return fromMaker(vxtest::makeCert(key.get(), spec, issuer.get(), issuerKey.get()));
}

struct KeyRow {
    uint8_t id;
    const char* label;
    const char* issuer;  // a CA name, "self", "none", or another key's label
};

// A row issued by another key must come after that key's row, and the issuer must be a "self" row,
// since only those certificates are kept for signing.
constexpr KeyRow kKeys[] = {
    {0x45, "Lonely key", "Lonely Root"},
    {0x46, "Shared key A", "Shared Root"},
    {0x47, "Shared key B", "Shared Root"},
    {0x48, "Self-signed key", "self"},
    {0x49, "Bare key", "none"},
    {0x4A, "Deep key", "Deep CA"},
    {0x4B, "Looped key", "Loop CA"},
    {0x4C, "Issuing key", "self"},
    {0x4D, "Issued key", "Issuing key"},
};

ChainCard buildChainCard() {
    ChainCard c;
    // Makes a key the first time its name is asked for and returns the same one later. The
    // references stay valid while further keys are added, because std::map does not move its
    // elements.
    auto key = [&](const std::string& name) -> simcard::RsaKey& {
        auto it = c.keys.find(name);
        if (it == c.keys.end()) it = c.keys.emplace(name, simcard::RsaKey::generate(1024)).first;
        return it->second;
    };
    auto& cas = c.cas;
    for (const char* root : {"Lonely Root", "Shared Root", "Deep Root"})
        cas[root] = selfSigned(key(root), root, true);
    cas["Deep CA"] = issued(key("Deep CA"), "Deep CA", true, cas["Deep Root"], key("Deep Root"));
    // A CA issued by the very certificate it issues: a first certificate of "Looped key" only
    // serves to sign the CA's.
    const simcard::Certificate firstLooped = selfSigned(key("Looped key"), "Looped key", false);
    cas["Loop CA"] = issued(key("Loop CA"), "Loop CA", true, firstLooped, key("Looped key"));

    // Every key and certificate is given: no generated chain, no generated key.
    simcard::CardProfile p =
        vxtest::testProfile({.keys = {}, .caCount = 0, .serial = {1, 2, 3, 4, 5, 7}});
    std::map<std::string, simcard::Certificate> userCerts;
    for (const KeyRow& row : kKeys) {
        simcard::KeySpec k;
        k.bits = 1024;
        k.id = {row.id};
        k.label = row.label;
        k.key = key(row.label);
        const std::string issuer = row.issuer;
        if (issuer == "none") {
            k.certificate_on_card = false;
        } else if (issuer == "self") {
            userCerts[row.label] = selfSigned(key(row.label), row.label, false);
            k.certificate = userCerts[row.label];
        } else if (cas.count(issuer)) {
            k.certificate = issued(key(row.label), row.label, false, cas[issuer], key(issuer));
        } else {
            // Reached by "Issued key" alone, whose issuer is the label "Issuing key". The at()
            // throws if that row has not been handled yet, where operator[] would supply an empty
            // certificate.
            k.certificate =
                issued(key(row.label), row.label, false, userCerts.at(issuer), key(issuer));
        }
        p.keys.push_back(k);
    }
    for (const char* ca : {"Lonely Root", "Shared Root", "Deep Root", "Deep CA", "Loop CA"})
        p.ca_certificates.push_back(cas[ca]);
    // Comes last, when the profile holds all keys and CA certificates; the keys and CAs stay in
    // the result for tests that issue renewals.
    c.model = simcard::build_card(p);
    return c;
}

}  // namespace

const ChainCard& chainCard() {
    static const ChainCard card = buildChainCard();
    return card;
}

}  // namespace cardtool_test
