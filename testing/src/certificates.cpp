/*
 * Builds self-signed certificates around OpenSSL keys and exposes the bare RSA operations on those
 * keys. TestCertificate() makes a key, has SelfSigned() wrap it and keeps the pair for the life of
 * the process; RsaRaw() and RsaRecover() are two directions of one helper. Most OpenSSL failures
 * that are checked end in a std::runtime_error.
 */
#include "testing/certificates.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <stdexcept>
#include <tuple>

namespace vxtest {

namespace {

std::shared_ptr<EVP_PKEY> MakeKey(unsigned bits) {
    EVP_PKEY* key = EVP_RSA_gen(bits);
    if (key == nullptr) throw std::runtime_error("EVP_RSA_gen failed");
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// Decrypting without padding is the plain private-key exponentiation, and verify-recover is its
// public counterpart, so RsaRecover() undoes RsaRaw(). Without padding OpenSSL takes only input as
// long as the modulus, 256 bytes for a 2048-bit key, and a value below the modulus.
Bytes RawOperation(EVP_PKEY* key, const Bytes& in, bool bPrivate) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(key, nullptr),
                                                                    EVP_PKEY_CTX_free);
    size_t n = (size_t)EVP_PKEY_get_size(key);
    Bytes out(n);
    int ok = bPrivate ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_verify_recover_init(ctx.get());
    if (ok <= 0 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0)
        throw std::runtime_error("RSA context");
    ok = bPrivate ? EVP_PKEY_decrypt(ctx.get(), out.data(), &n, in.data(), in.size())
                  : EVP_PKEY_verify_recover(ctx.get(), out.data(), &n, in.data(), in.size());
    if (ok <= 0) throw std::runtime_error("RSA operation");
    // n went in as the capacity and now holds the number of bytes written.
    out.resize(n);
    return out;
}

}  // namespace

Bytes SelfSigned(EVP_PKEY* key, const std::string& cn, long serial, size_t padding) {
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // X.509 versions count from zero: 2 means v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
    // This is the certificate's own name object, so the entry is added in place and must not be
    // freed here.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)cn.c_str(), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    if (padding) {
        const std::string text(padding, 'p');
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, nullptr, NID_netscape_comment, text.c_str());
        if (ext == nullptr) throw std::runtime_error("X509V3_EXT_conf_nid");
        X509_add_ext(cert.get(), ext, -1);
        // X509_add_ext stored a copy, so this one is still ours to free.
        X509_EXTENSION_free(ext);
    }
    // Signing comes after every field is set, since the signature covers them all.
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0) throw std::runtime_error("X509_sign");
    // The first call just measures; the second writes and moves p past the end, which is why
    // der.data() is not passed directly.
    int n = i2d_X509(cert.get(), nullptr);
    Bytes der((size_t)n);
    unsigned char* p = der.data();
    i2d_X509(cert.get(), &p);
    return der;
}

// The cn is part of the lookup too: the same bits and index under another cn get a key of their
// own. The returned reference stays valid as later entries are added, because map nodes do not
// move.
const CertAndKey& TestCertificate(unsigned bits, int index, const std::string& cn) {
    static std::map<std::tuple<unsigned, int, std::string>, CertAndKey> cache;
    auto k = std::make_tuple(bits, index, cn);
    auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    CertAndKey made;
    made.key = MakeKey(bits);
    std::string name =
        cn.empty() ? "ROMINI Test " + std::to_string(bits) + "-" + std::to_string(index) : cn;
    // Index 0 gets serial number 1.
    made.der = SelfSigned(made.key.get(), name, index + 1);
    return cache.emplace(k, std::move(made)).first->second;
}

Bytes RsaRaw(EVP_PKEY* key, const Bytes& block) {
    return RawOperation(key, block, true);
}

Bytes RsaRecover(EVP_PKEY* key, const Bytes& signature) {
    return RawOperation(key, signature, false);
}

Bytes RsaModulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    // BN_num_bytes counts no leading zero byte, so the result lacks the sign byte a DER INTEGER
    // would carry.
    Bytes out((size_t)BN_num_bytes(n));
    BN_bn2bin(n, out.data());
    BN_free(n);
    return out;
}

Bytes EcCertificate(const std::string& cn) {
    std::shared_ptr<EVP_PKEY> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) throw std::runtime_error("EVP_EC_gen failed");
    return SelfSigned(key.get(), cn, 7);
}

}  // namespace vxtest
