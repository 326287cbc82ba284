// Finding the card key of a single certificate by asking the card to use it, and the CA rules.
#include "cardtool/key_match.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>

#include "cardlib/crypto.h"
#include "cardlib/errors.h"
#include "cardtool/cert_summary.h"
#include "cardtool/codes.h"
#include "cardtool/write_sequence.h"
#include "card_objects.h"

namespace cardtool {
namespace {

// Finds the card's private key that belongs to a lone certificate by having the card use its keys
// and checking the outcome against the certificate's public key. findKeyForCert holds one write
// sequence throughout, passes over keys that already have a certificate and gives the others to
// testKey, which chooses between a signature and a decryption test. checkCaCert stands apart: it
// takes no PIN, runs no key test and judges a CA certificate by comparing names alone.
constexpr size_t kOutSize = 512;
constexpr size_t kNameSize = 200;

// The test message and its SHA-1 digest, computed ahead.
constexpr unsigned char kTestMessage[10] = {'V', 'a', 'u', 'l', 't', 'i', 'x', 'K', 'e', 'y'};
// Must change together with kTestMessage: the card signs this digest, while EVP_DigestVerify
// hashes the message itself, so a stale digest would make the signature test fail for the right
// key too.
constexpr unsigned char kTestDigest[20] = {0x9b, 0x0c, 0xb2, 0xc0, 0xf0, 0x0c, 0x13,
                                           0xa9, 0x9e, 0x5d, 0x33, 0x12, 0x1c, 0xc8,
                                           0x79, 0x75, 0x64, 0xdf, 0x55, 0x14};

constexpr unsigned kSigningUsage = SC_PKCS15_PRKEY_USAGE_SIGN | SC_PKCS15_PRKEY_USAGE_SIGNRECOVER |
                                   SC_PKCS15_PRKEY_USAGE_NONREPUDIATION;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Only a result of 0 counts as found; after any other code the key stays a candidate.
bool hasCertificate(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& id) {
    sc_pkcs15_object_t* cert = nullptr;
    return sc_pkcs15_find_cert_by_id(p15card, &id, &cert) == 0;
}

// One signing bit is enough for the signature test, so a key that can both sign and decrypt is
// tested by signature. Returns 0 for a match.
int testKey(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key, EVP_PKEY* publicKey) {
    const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(key->data);
    if (!info) return SC_ERROR_INVALID_ARGUMENTS;
    return (info->usage & kSigningUsage) ? testKeyBySignature(p15card, key, publicKey)
                                         : testKeyByDecipher(p15card, key, publicKey);
}

}  // namespace

int testKeyBySignature(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                       EVP_PKEY* publicKey) {
    u8 signature[kOutSize];
    const int r = sc_pkcs15_compute_signature(
        p15card, key, SC_ALGORITHM_RSA_PAD_PKCS1 | SC_ALGORITHM_RSA_HASH_SHA1, kTestDigest,
        sizeof kTestDigest, signature, sizeof signature);
    if (r < 0) return r;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha1(), nullptr, publicKey) != 1)
        return SC_ERROR_KEY_MISMATCH;
    // A non-negative r is the signature's length, 256 for a 2048-bit key, and only that part of
    // the buffer is verified.
    const int ok = EVP_DigestVerify(ctx.get(), signature, static_cast<size_t>(r), kTestMessage,
                                    sizeof kTestMessage);
    return ok == 1 ? 0 : SC_ERROR_KEY_MISMATCH;
}

int testKeyByDecipher(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                      EVP_PKEY* publicKey) {
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(publicKey, nullptr));
    u8 cipher[kOutSize];
    // Goes in as the buffer's capacity and comes back as the ciphertext's length; 512 bytes are
    // enough for RSA keys up to 4096 bits.
    size_t cipherLen = sizeof cipher;
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_encrypt(ctx.get(), cipher, &cipherLen, kTestMessage, sizeof kTestMessage) != 1 ||
        cipherLen == 0)
        return SC_ERROR_KEY_MISMATCH;
    u8 plain[kOutSize];
    const int r = sc_pkcs15_decipher(p15card, key, SC_ALGORITHM_RSA_PAD_PKCS1, cipher, cipherLen,
                                     plain, sizeof plain);
    if (r < 0) return r;
    // The length has to be exactly 10 before the bytes are compared, since plain is uninitialised
    // beyond what the card returned.
    return (r == sizeof kTestMessage && std::memcmp(plain, kTestMessage, sizeof kTestMessage) == 0)
               ? 0
               : SC_ERROR_KEY_MISMATCH;
}

int findKeyForCert(sc_pkcs15_card_t* p15card, std::string_view pin, X509* x509,
                   sc_pkcs15_id_t* matched) {
    if (!p15card || !pin.data() || !x509 || !matched) return SC_ERROR_INVALID_ARGUMENTS;
    std::unique_ptr<EVP_PKEY, PkeyFree> publicKey(X509_get_pubkey(x509));
    if (!publicKey) return SC_ERROR_KEY_MISMATCH;
    // Nothing is written: the sequence holds the lock and the verified PIN for the card's tests.
    WriteSequence sequence(p15card, pin);
    const int r = sequence.begin(WriteSequence::By::Operation);
    if (r < 0) return r;
    const CardObjects keys = cardObjects(p15card, SC_PKCS15_TYPE_PRKEY);
    if (keys.code < 0) return keys.code;
    for (const sc_pkcs15_object_t* key : keys.objects) {
        const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(key->data);
        // A key whose identifier already finds a certificate is taken, so it is not tested.
        if (!info || hasCertificate(p15card, info->id)) continue;
        // A card error counts like a mismatch here: the search moves on to the next key, and
        // *matched is written only on success.
        if (testKey(p15card, key, publicKey.get()) == 0) {
            *matched = info->id;
            return 0;
        }
    }
    return SC_ERROR_KEY_MISMATCH;
}

int checkCaCert(sc_pkcs15_card_t* p15card, X509* x509) {
    char subject[kNameSize] = {};
    if (!p15card || !x509 ||
        !X509_NAME_oneline(X509_get_subject_name(x509), subject, sizeof subject))
        return kCaIssuedNothing;
    bool issuedOne = false;
    for (const sc_pkcs15_object_t* cert : cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509).objects) {
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(cert->data);
        // Once an issued certificate is found, only CA entries are still read, to look for the
        // same subject; this spares card reads.
        if (!info || (issuedOne && !info->authority)) continue;
        sc_pkcs15_cert_t* read = nullptr;
        if (sc_pkcs15_read_certificate(p15card, info, &read) != 0 || !read) continue;
        CertSummary summary;
        const int decoded = certSummary(read->data, read->data_len, &summary);
        sc_pkcs15_free_certificate(read);
        if (decoded != 0) continue;
        if (std::strncmp(subject, summary.issuer, kNameSize) == 0) issuedOne = true;
        // A matching subject wins over issuedOne: a self-signed copy on the card sets the flag
        // just above and still ends here.
        if (std::strncmp(subject, summary.subject, kNameSize) == 0) return kCaAlreadyOnCard;
    }
    return issuedOne ? 0 : kCaIssuedNothing;
}

}  // namespace cardtool
