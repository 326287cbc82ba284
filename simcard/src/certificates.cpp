// Certificates through OpenSSL's X509 API; every object owned by a unique_ptr.
#include "simcard/certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

#include "atomic_file.h"

namespace simcard {
namespace {

// One overload per OpenSSL type lets Owned pick the matching release call. The stack overload
// frees the certificates held in the stack as well as the stack itself.
struct Free {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(PKCS12* p) const { PKCS12_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

constexpr long kValidDays = 3650;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

// Builds the extension from OpenSSL's configuration text. The context supplies what "hash" and
// "keyid" need: the public key of cert and the key identifier of issuer, so the public key must be
// set before this is called.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // X509_add_ext stores a copy, so ext is still released here; -1 appends it after the existing
    // extensions.
    check(ext && X509_add_ext(cert, ext.get(), -1) == 1, "cannot add an extension");
}

void set_random_serial(X509* cert) {
    unsigned char bytes[12];
    check(RAND_bytes(bytes, sizeof bytes) == 1, "no random serial");
    // With the top bit clear the DER integer fits in 12 bytes: a first byte of 0x9C becomes 0x1C,
    // while 0x9C would need an extra leading 00.
    bytes[0] &= 0x7F;  // a positive serial number
    BIGNUM* bn = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // Passing the certificate's own serial field makes the conversion write in place, so no second
    // object has to be freed.
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr,
          "cannot set the serial number");
    BN_free(bn);
}

// Returns a certificate with subject, validity and public key but no issuer or signature. Callers
// add the extensions and then hand it to sign.
Owned<X509> new_certificate(const RsaKey& key, const std::string& common_name) {
    Owned<X509> cert(X509_new());
    check(cert != nullptr, "out of memory");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    set_random_serial(cert.get());
    // Backdating by one day lets a verifier whose clock is up to a day behind accept a new
    // certificate at once.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidDays * 24 * 3600);
    // This points into the certificate, so the entries added below change it directly and the name
    // must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Vaultix"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    check(X509_set_pubkey(cert.get(), key.get()) == 1, "cannot set the public key");
    return cert;
}

// Must come last, because the signature covers the issuer, the extensions and everything else set
// before. The result holds its own reference, so it outlives the cert parameter.
Certificate sign(Owned<X509> cert, X509* issuer, const RsaKey& issuer_key) {
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) == 1,
          "cannot set the issuer");
    // X509_sign returns the signature length, hence the test for more than zero.
    check(X509_sign(cert.get(), issuer_key.get(), EVP_sha256()) > 0, "cannot sign");
    return Certificate::from_x509(cert.get());
}

// The leading "critical" makes a verifier reject the certificate if it cannot process the
// extension. Only a key used purely for signing gets nonRepudiation.
const char* key_usage_text(KeyUse use) {
    switch (use) {
        case KeyUse::Sign:
            return "critical,digitalSignature,nonRepudiation";
        case KeyUse::Decrypt:
            return "critical,keyEncipherment,dataEncipherment";
        case KeyUse::Both:
            return "critical,digitalSignature,keyEncipherment,dataEncipherment";
    }
    return "";
}

}  // namespace

Certificate Certificate::from_der(ByteView der) {
    const unsigned char* p = der.data();
    Owned<X509> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // d2i_X509 moves p past what it decoded, so bytes left over after the certificate are refused
    // too: 904 bytes holding a 900-byte certificate throw.
    if (!cert || p != der.data() + der.size()) throw std::runtime_error("not a DER certificate");
    return from_x509(cert.get());
}

// Adds a reference instead of taking over the caller's, so the caller must still release its own.
// Copies of the result share one X509; cert must not be null.
Certificate Certificate::from_x509(X509* cert) {
    X509_up_ref(cert);
    Certificate out;
    out.cert_ = std::shared_ptr<X509>(cert, Free{});
    return out;
}

Bytes Certificate::der() const {
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer, which is why it is released with OPENSSL_free
    // below. An empty Certificate takes the -1 path and throws.
    const int size = cert_ ? i2d_X509(cert_.get(), &der) : -1;
    check(size > 0, "cannot encode");
    Bytes out(der, der + size);
    OPENSSL_free(der);
    return out;
}

// A null issuer makes a self-signed certificate; otherwise issuer_key must be given as well,
// because it is dereferenced for signing.
Certificate make_ca_certificate(const RsaKey& key, const std::string& common_name,
                                const Certificate* issuer, const RsaKey* issuer_key) {
    Owned<X509> cert = new_certificate(key, common_name);
    X509* signer = issuer ? issuer->get() : cert.get();
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr)
        check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) == 1,
              "cannot set the issuer");
    // Moving the unique_ptr does not move the X509, so signer stays valid even when it is this
    // same certificate.
    return sign(std::move(cert), signer, issuer ? *issuer_key : key);
}

Certificate make_user_certificate(const RsaKey& key, const std::string& common_name, KeyUse use,
                                  const Certificate& issuer, const RsaKey& issuer_key) {
    Owned<X509> cert = new_certificate(key, common_name);
    add_extension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), issuer.get(), NID_key_usage, key_usage_text(use));
    add_extension(cert.get(), issuer.get(), NID_ext_key_usage, "clientAuth,emailProtection");
    add_extension(cert.get(), issuer.get(), NID_subject_key_identifier, "hash");
    // Copies the issuer's subject key identifier, which make_ca_certificate puts into the
    // certificates it builds, so a verifier can match the two.
    add_extension(cert.get(), issuer.get(), NID_authority_key_identifier, "keyid");
    return sign(std::move(cert), issuer.get(), issuer_key);
}

// Tries PEM first, then decodes the same bytes as DER; the error names the file only after both
// fail.
Certificate load_certificate_file(const std::filesystem::path& file) {
    const std::string content = read_whole_file(file);
    Owned<BIO> bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    Owned<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (cert) return Certificate::from_x509(cert.get());
    try {
        return Certificate::from_der(
            ByteView(reinterpret_cast<const uint8_t*>(content.data()), content.size()));
    } catch (const std::runtime_error&) {
        throw std::runtime_error(file.string() + ": not a PEM or DER certificate");
    }
}

RsaKey load_key_file(const std::filesystem::path& file) {
    std::string content = read_whole_file(file);
    auto key = RsaKey::from_pem(content);
    // Wiped before the result is tested, so the key text is erased whether or not it parsed.
    wipeSecret(content);
    if (!key) throw std::runtime_error(file.string() + ": not an unencrypted RSA private key");
    return *key;
}

Pkcs12Content load_pkcs12_file(const std::filesystem::path& file, const std::string& password) {
    std::string content = read_whole_file(file);
    Owned<BIO> bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    Owned<PKCS12> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    // The memory BIO reads content in place without copying it, so the wipe has to wait until the
    // PKCS12 object is decoded.
    wipeSecret(content);
    EVP_PKEY* pkey = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* cas = nullptr;
    if (!p12 || PKCS12_parse(p12.get(), password.c_str(), &pkey, &cert, &cas) != 1)
        throw std::runtime_error(file.string() + ": not a PKCS #12 file, or a wrong password");
    // PKCS12_parse hands over ownership through raw pointers. They are wrapped before the checks
    // below, so a throw releases all three.
    Owned<EVP_PKEY> owned_key(pkey);
    Owned<X509> owned_cert(cert);
    Owned<STACK_OF(X509)> owned_cas(cas);
    auto key = RsaKey::from_evp(pkey);
    // Parsing can succeed on a file without a key or certificate, which leaves the pointer null.
    if (!key || !cert)
        throw std::runtime_error(file.string() + ": no RSA key with its certificate");
    Pkcs12Content out{*key, Certificate::from_x509(cert), {}};
    // cas stays null if the file has no further certificates. Stack elements are borrowed, so
    // from_x509 takes its own reference before owned_cas frees the stack.
    for (int i = 0; cas != nullptr && i < sk_X509_num(cas); ++i)
        out.ca_certificates.push_back(Certificate::from_x509(sk_X509_value(cas, i)));
    return out;
}

}  // namespace simcard
