/*
 * Makes keys and certificates with OpenSSL and hands failures to check(). A key from one of the
 * makers goes into makeCert, whose X509 is then turned into bytes by derOf or into a file by
 * writeDer and writePem; SelfSigned joins these steps for a certificate with a CN-only subject.
 * TestCertificate adds a cache that lives as long as the program, the one piece of state kept
 * between calls. RsaRaw and RsaRecover are the two directions of one unpadded RSA helper.
 */
#include "testing/certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <map>
#include <tuple>

#include "openssl_check.h"

namespace vxtest {
namespace {

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The context gives OpenSSL the issuer and subject certificates for values that depend on them.
// X509_add_ext stores a copy, at the end because of the -1, so the extension made here is still
// ours to free.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext && X509_add_ext(cert, ext, -1), "extension");
    X509_EXTENSION_free(ext);
}

// Builds the text form that X509V3_EXT_conf_nid parses: 0x06 gives "critical,keyCertSign,cRLSign".
// Bits without a row in the table are dropped.
std::string keyUsageText(unsigned bits) {
    static const struct {
        unsigned bit;
        const char* name;
    } kNames[] = {{0x80, "digitalSignature"}, {0x40, "nonRepudiation"}, {0x20, "keyEncipherment"},
                  {0x10, "dataEncipherment"}, {0x08, "keyAgreement"},   {0x04, "keyCertSign"},
                  {0x02, "cRLSign"}};
    std::string text = "critical";
    for (const auto& n : kNames)
        if (bits & n.bit) text += std::string(",") + n.name;
    return text;
}

// An empty value adds no entry at all, which is how SelfSigned gets a subject without O. The first
// -1 takes the length from the NUL, the second appends the entry, and 0 makes it an RDN of its
// own.
void addNameEntry(X509_NAME* name, const char* field, const std::string& value) {
    if (value.empty()) return;
    X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
}

// Without padding, decryption is the bare private-key operation and verify-recover the bare
// public-key one, so the pair can make a signature block and open it again. The input has to be as
// long as the modulus, 128 bytes for a 1024-bit key. The size n goes in as the room in the buffer
// and comes back as the length written, hence the resize.
Bytes rawOperation(EVP_PKEY* key, const Bytes& in, bool privateKey) {
    PkeyCtx ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t n = static_cast<size_t>(EVP_PKEY_get_size(key));
    Bytes out(n);
    int ok =
        privateKey ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_verify_recover_init(ctx.get());
    check(ok > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) > 0, "RSA context");
    ok = privateKey ? EVP_PKEY_decrypt(ctx.get(), out.data(), &n, in.data(), in.size())
                    : EVP_PKEY_verify_recover(ctx.get(), out.data(), &n, in.data(), in.size());
    check(ok > 0, "RSA operation");
    out.resize(n);
    return out;
}

}  // namespace

Pkey rsaKey(unsigned bits) {
    Pkey key(EVP_RSA_gen(bits));
    check(key != nullptr, "RSA key");
    return key;
}

// DSA keys are made in two steps, domain parameters and then a key from them. A given key serves
// as the parameters itself, which skips the first step and makes the new key share its p, q and g.
Pkey dsaKey(const EVP_PKEY* domain) {
    Pkey params;
    if (!domain) {
        PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
        EVP_PKEY* p = nullptr;
        check(pctx && EVP_PKEY_paramgen_init(pctx.get()) > 0 &&
                  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) > 0 &&
                  EVP_PKEY_paramgen(pctx.get(), &p) > 0,
              "DSA parameters");
        // params owns the fresh domain until the function returns; domain merely points to it and
        // must not be freed.
        params.reset(p);
        domain = params.get();
    }
    PkeyCtx kctx(EVP_PKEY_CTX_new_from_pkey(nullptr, const_cast<EVP_PKEY*>(domain), nullptr));
    EVP_PKEY* key = nullptr;
    check(kctx && EVP_PKEY_keygen_init(kctx.get()) > 0 && EVP_PKEY_keygen(kctx.get(), &key) > 0,
          "DSA key");
    return Pkey(key);
}

Pkey ecKey() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key");
    return key;
}

// Signs last, because the signature covers the fields and extensions set before it; anything
// changed afterwards would make it invalid. Pass issuer and issuerKey together, or null for both
// to get a self-signed certificate.
Cert makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means version 3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), spec.serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    X509_NAME* name = X509_get_subject_name(cert.get());
    addNameEntry(name, "O", spec.organisation);
    addNameEntry(name, "CN", spec.commonName);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509* signer = issuer ? issuer : cert.get();
    if (spec.ca) addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    if (spec.keyUsage) addExtension(cert.get(), signer, NID_key_usage, keyUsageText(spec.keyUsage));
    if (spec.padding)
        addExtension(cert.get(), signer, NID_netscape_comment, std::string(spec.padding, 'p'));
    EVP_PKEY* signKey = issuerKey ? issuerKey : key;
    // The digest follows the key that signs, not the key being certified: an RSA key certified by
    // a DSA issuer gets SHA-1.
    const EVP_MD* md = EVP_PKEY_get_base_id(signKey) == EVP_PKEY_DSA ? EVP_sha1() : EVP_sha256();
    check(X509_sign(cert.get(), signKey, md) > 0, "signature");
    return cert;
}

// The first call measures and the second writes. i2d_X509 moves the pointer it is given past the
// output, so it gets the copy p.
Bytes derOf(X509* cert) {
    const int n = i2d_X509(cert, nullptr);
    check(n > 0, "DER size");
    Bytes der(static_cast<size_t>(n));
    unsigned char* p = der.data();
    check(i2d_X509(cert, &p) == n, "DER");
    return der;
}

// The file is opened in binary mode so that no byte of the DER is translated. The folder must
// exist already; a failed open leaves bio null and is caught by the same check.
void writeDer(const std::filesystem::path& file, X509* cert) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && i2d_X509_bio(bio.get(), cert), "DER file");
}

void writePem(const std::filesystem::path& file, X509* cert) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && PEM_write_bio_X509(bio.get(), cert), "PEM file");
}

// The organisation is cleared because CertSpec fills it in by default. The temporary certificate
// lives until derOf has copied its bytes out.
Bytes SelfSigned(EVP_PKEY* key, const std::string& cn, long serial, size_t padding) {
    CertSpec spec;
    spec.commonName = cn;
    spec.serial = serial;
    spec.padding = padding;
    spec.organisation.clear();
    return derOf(makeCert(key, spec, nullptr, nullptr).get());
}

// The cache key holds cn as passed, so an empty cn and the same default name spelled out are two
// entries with different keys. Returned references stay valid as the cache grows, since std::map
// does not move its elements. Serials start at 1, for index 0.
const CertAndKey& TestCertificate(unsigned bits, int index, const std::string& cn) {
    static std::map<std::tuple<unsigned, int, std::string>, CertAndKey> cache;
    const auto k = std::make_tuple(bits, index, cn);
    const auto it = cache.find(k);
    if (it != cache.end()) return it->second;
    CertAndKey made;
    made.key = std::shared_ptr<EVP_PKEY>(rsaKey(bits).release(), EVP_PKEY_free);
    const std::string name =
        cn.empty() ? "ROMINI Test " + std::to_string(bits) + "-" + std::to_string(index) : cn;
    made.der = SelfSigned(made.key.get(), name, index + 1);
    return cache.emplace(k, std::move(made)).first->second;
}

Bytes RsaRaw(EVP_PKEY* key, const Bytes& block) {
    return rawOperation(key, block, true);
}

Bytes RsaRecover(EVP_PKEY* key, const Bytes& signature) {
    return rawOperation(key, signature, false);
}

// OpenSSL allocates the number because n starts as null, so it is freed here. BN_bn2bin writes no
// leading zeros; a 2048-bit modulus gives 256 bytes.
Bytes RsaModulus(EVP_PKEY* key) {
    BIGNUM* n = nullptr;
    check(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) == 1, "RSA modulus");
    Bytes out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    BN_free(n);
    return out;
}

Bytes EcCertificate(const std::string& cn) {
    return SelfSigned(ecKey().get(), cn, 7);
}

}  // namespace vxtest
