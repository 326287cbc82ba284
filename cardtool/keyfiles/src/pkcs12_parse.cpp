// Walking a PKCS#12 structure: MAC, authenticated safes, bags. Each password-based derivation
// is paid for from one budget before it runs, so a file cannot make the load run for minutes
// (a count of 2^31 - 1 takes a quarter of an hour) before the user is even asked for a PIN.
#include "pkcs12_parse.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>

#include <memory>

#include "kdf_cost.h"
#include "keyfiles/codes.h"

namespace keyfiles {
namespace {

struct SafesFree {
    void operator()(STACK_OF(PKCS7) * s) const { sk_PKCS7_pop_free(s, PKCS7_free); }
};
struct BagsFree {
    void operator()(STACK_OF(PKCS12_SAFEBAG) * s) const {
        sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
    }
};
using Safes = std::unique_ptr<STACK_OF(PKCS7), SafesFree>;
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagsFree>;

struct Walk {
    const char* password;  // null: no password
    KdfBudget budget;
    Pkcs12Contents& out;
    STACK_OF(X509) * certs;
};

// The password the MAC verifies with; false when it verifies with none tried.
bool checkMac(PKCS12* p12, Walk& w) {
    const bool empty = !w.password || !*w.password;
    if (empty && !PKCS12_mac_present(p12)) {
        w.password = nullptr;
        return true;
    }
    const ASN1_INTEGER* iterations = nullptr;
    if (PKCS12_mac_present(p12)) PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12);
    const uint64_t cost = macCost(iterations);
    if (!w.budget.spend(cost)) return false;
    if (!empty) return PKCS12_verify_mac(p12, w.password, -1) == 1;
    // An empty password is tried as none, then as the empty text.
    if (PKCS12_verify_mac(p12, nullptr, 0) == 1) {
        w.password = nullptr;
        return true;
    }
    w.password = "";
    return w.budget.spend(cost) && PKCS12_verify_mac(p12, "", 0) == 1;
}

bool takeKey(const PKCS8_PRIV_KEY_INFO* p8, Walk& w) {
    w.out.key = EVP_PKCS82PKEY(p8);
    return w.out.key != nullptr;
}

bool walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, Walk& w);

bool walkBag(const PKCS12_SAFEBAG* bag, Walk& w) {
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            return w.out.key || takeKey(PKCS12_SAFEBAG_get0_p8inf(bag), w);
        case NID_pkcs8ShroudedKeyBag: {
            if (w.out.key) return true;  // only the first key is taken
            const X509_ALGOR* algorithm = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
            if (!w.budget.spend(pbeCost(algorithm))) return false;
            std::unique_ptr<PKCS8_PRIV_KEY_INFO, decltype(&PKCS8_PRIV_KEY_INFO_free)> p8(
                PKCS12_decrypt_skey(bag, w.password, -1), PKCS8_PRIV_KEY_INFO_free);
            return p8 && takeKey(p8.get(), w);
        }
        case NID_certBag: {
            if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) return true;
            X509* cert = PKCS12_SAFEBAG_get1_cert(bag);
            if (!cert) return false;
            if (!sk_X509_push(w.certs, cert)) {
                X509_free(cert);
                return false;
            }
            return true;
        }
        case NID_safeContentsBag:
            return walkBags(PKCS12_SAFEBAG_get0_safes(bag), w);
        default:
            return true;  // CRLs, secrets and unknown bags are not used
    }
}

bool walkBags(const STACK_OF(PKCS12_SAFEBAG) * bags, Walk& w) {
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i)
        if (!walkBag(sk_PKCS12_SAFEBAG_value(bags, i), w)) return false;
    return true;
}

bool walkSafes(PKCS12* p12, Walk& w) {
    const Safes safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return false;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
        Bags bags;
        switch (OBJ_obj2nid(p7->type)) {
            case NID_pkcs7_data:
                bags.reset(PKCS12_unpack_p7data(p7));
                break;
            case NID_pkcs7_encrypted: {
                const PKCS7_ENC_CONTENT* content =
                    p7->d.encrypted ? p7->d.encrypted->enc_data : nullptr;
                if (!content || !w.budget.spend(pbeCost(content->algorithm))) return false;
                bags.reset(PKCS12_unpack_p7encdata(p7, w.password, -1));
                break;
            }
            default:
                continue;  // enveloped data and the like are not read
        }
        if (!bags || !walkBags(bags.get(), w)) return false;
    }
    return true;
}

// The first certificate that matches the key is the user's; the others are the CAs, in order.
bool sortCertificates(Walk& w) {
    while (X509* cert = sk_X509_shift(w.certs)) {
        if (w.out.key && !w.out.cert) {
            ERR_set_mark();
            const bool match = X509_check_private_key(cert, w.out.key) == 1;
            ERR_pop_to_mark();
            if (match) {
                w.out.cert = cert;
                continue;
            }
        }
        if (!w.out.ca) w.out.ca = sk_X509_new_null();
        if (!w.out.ca || !sk_X509_push(w.out.ca, cert)) {
            X509_free(cert);
            return false;
        }
    }
    return true;
}

}  // namespace

Pkcs12Contents::~Pkcs12Contents() {
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(ca, X509_free);
}

int parsePkcs12(PKCS12* p12, const char* password, Pkcs12Contents& out) {
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_pop_free(s, X509_free); });
    if (!certs) return kNotDecoded;
    Walk w{password, {}, out, certs.get()};
    const bool parsed = checkMac(p12, w) && walkSafes(p12, w) && sortCertificates(w);
    return parsed ? 0 : kNotDecoded;
}

}  // namespace keyfiles
