// Test keys, certificates and PKCS#12 files made with OpenSSL.
#include "key_cert_makers.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>

#include <unistd.h>

namespace test_makers {
namespace {

// Turns a failed OpenSSL call into an exception, so a test stops at the failed step and does not
// run on with a null or half-made object.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test maker failed: ") + what);
}

struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// A library context of its own with the legacy provider, so that making legacy files does not
// load it into the default context that the code under test sets up itself.
// Freed at exit with its providers (before OpenSSL's own clean-up, registered earlier).
struct LegacyContext {
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(ctx, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ctx, "legacy");
    ~LegacyContext() {
        // The providers belong to ctx, so they are unloaded before the context is freed.
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (standard) OSSL_PROVIDER_unload(standard);
        OSSL_LIB_CTX_free(ctx);
    }
};

OSSL_LIB_CTX* legacyContext() {
    // Built on the first call and kept until exit. The check below runs on each call, so a failed
    // load throws every time and a caller gets no context without both providers.
    static const LegacyContext c;
    check(c.ctx && c.standard && c.legacy, "legacy provider");
    return c.ctx;
}

// Builds one extension from OpenSSL's configuration text, for example "critical,CA:TRUE". For a
// self-signed certificate the caller passes the certificate itself as issuer.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext && X509_add_ext(cert, ext, -1), "extension");
    // X509_add_ext puts a copy into the certificate, so the original is still owned here.
    X509_EXTENSION_free(ext);
}

// Turns usage bits into the text addExtension takes: 0xA0 is 0x80 and 0x20, which gives
// "critical,digitalSignature,keyEncipherment". Bits outside the table are dropped. With 0 only
// "critical" would remain, so makeCert skips the extension in that case.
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

}  // namespace

Pkey rsaKey(unsigned bits) {
    Pkey key(EVP_RSA_gen(bits));
    check(key != nullptr, "RSA key");
    return key;
}

Pkey dsaKey(const EVP_PKEY* domain) {
    // Owns freshly made parameters until the function returns; domain only points at them, so
    // params has to outlive the key generation below.
    Pkey params;
    if (!domain) {
        PkeyCtx pctx(EVP_PKEY_CTX_new_from_name(nullptr, "DSA", nullptr));
        EVP_PKEY* p = nullptr;
        check(pctx && EVP_PKEY_paramgen_init(pctx.get()) > 0 &&
                  EVP_PKEY_CTX_set_dsa_paramgen_bits(pctx.get(), 1024) > 0 &&
                  EVP_PKEY_paramgen(pctx.get(), &p) > 0,
              "DSA parameters");
        params.reset(p);
        domain = params.get();
    }
    // The new key takes its parameters from domain and gets its own key pair. The const_cast is
    // there because OpenSSL takes a non-const pointer.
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

Cert makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer, EVP_PKEY* issuerKey) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), spec.serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    // Valid from now for 365 days, given in seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Vaultix Test"), -1, -1, 0);
    if (!spec.commonName.empty())
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(spec.commonName.c_str()),
                                   -1, -1, 0);
    // Without an issuer the certificate's own subject is copied as the issuer name, so the O and
    // CN entries must be complete before this line.
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509* signer = issuer ? issuer : cert.get();
    if (spec.ca) addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    if (spec.keyUsage) addExtension(cert.get(), signer, NID_key_usage, keyUsageText(spec.keyUsage));
    if (spec.padding)
        addExtension(cert.get(), signer, NID_netscape_comment, std::string(spec.padding, 'p'));
    // The signing key is chosen separately from the issuer name, so a caller that passes an issuer
    // must pass that issuer's key as well for the chain to verify.
    EVP_PKEY* signKey = issuerKey ? issuerKey : key;
    // The digest follows the signing key, not the key being certified: a DSA key certified by an
    // RSA issuer is still signed with SHA-256.
    const EVP_MD* md = EVP_PKEY_get_base_id(signKey) == EVP_PKEY_DSA ? EVP_sha1() : EVP_sha256();
    // The signature covers the names, the public key and the extensions, so it comes after all of
    // them; a later change would make it invalid.
    check(X509_sign(cert.get(), signKey, md) > 0, "signature");
    return cert;
}

std::vector<unsigned char> derOf(X509* cert) {
    // With a null output i2d_X509 only returns the length, which sizes the buffer for the second
    // call.
    const int n = i2d_X509(cert, nullptr);
    check(n > 0, "DER size");
    std::vector<unsigned char> der(static_cast<size_t>(n));
    // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets a separate
    // variable.
    unsigned char* p = der.data();
    check(i2d_X509(cert, &p) == n, "DER");
    return der;
}

void writeDer(const std::filesystem::path& file, X509* cert) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && i2d_X509_bio(bio.get(), cert), "DER file");
}

void writePem(const std::filesystem::path& file, X509* cert) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && PEM_write_bio_X509(bio.get(), cert), "PEM file");
}

void writePkcs12(const std::filesystem::path& file, const std::string& password, EVP_PKEY* key,
                 X509* cert, const std::vector<X509*>& cas, Pkcs12Cipher cipher,
                 unsigned iterations) {
    // The stack only borrows the CA certificates. They stay with the caller, which is why
    // sk_X509_free is used later and not a call that frees the elements too.
    STACK_OF(X509)* stack = sk_X509_new_null();
    for (X509* ca : cas)
        sk_X509_push(stack, ca);
    const bool legacy = cipher == Pkcs12Cipher::Legacy;
    // The legacy identifiers name PKCS#12 encryption schemes. The plain AES cipher identifier
    // makes OpenSSL build PBES2 parameters instead, and setCount has to deal with both forms.
    const int keyNid = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    const int certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    // No MAC from PKCS12_create_ex (-1); it is set below with the digest of the kind of file.
    PKCS12* p12 = PKCS12_create_ex(password.c_str(), "test", key, cert, stack, keyNid, certNid,
                                   static_cast<int>(iterations), -1, 0,
                                   legacy ? legacyContext() : nullptr, nullptr);
    sk_X509_free(stack);
    // Checked after the stack is released, so an exception does not leak it.
    check(p12 != nullptr, "PKCS#12");
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> owned(p12, PKCS12_free);
    // The null salt with length 0 makes OpenSSL pick a random one, and -1 takes the password's
    // length from its terminator. The MAC's 2048 rounds do not depend on iterations.
    check(PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, 2048,
                         legacy ? EVP_sha1() : EVP_sha256()),
          "PKCS#12 MAC");
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && i2d_PKCS12_bio(bio.get(), p12), "PKCS#12 file");
}

namespace {

template <typename T>
T* unpacked(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
    // Decodes a parameter into a new structure that the caller must free. It is null if the
    // parameter is not a sequence of the expected kind. Changes to it do not reach the algorithm
    // identifier until it is packed again.
    return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter));
}

// The count in a PKCS#12 (PBEPARAM) or PBES2 with PBKDF2 algorithm identifier.
void setCount(const X509_ALGOR* constAlgorithm, uint64_t count) {
    // The accessors hand out const pointers into the file's structures, and the count has to
    // change in place there.
    auto* algorithm = const_cast<X509_ALGOR*>(constAlgorithm);
    // In PBES2 the count lies two levels down: the algorithm holds PBE2PARAM, whose key derivation
    // function holds PBKDF2PARAM. Both are unpacked from the outside in.
    if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
        PBE2PARAM* pbe2 = unpacked<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
        check(pbe2 != nullptr, "PBES2 parameters");
        PBKDF2PARAM* kdf =
            unpacked<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
        check(kdf != nullptr && ASN1_INTEGER_set_uint64(kdf->iter, count), "PBKDF2 count");
        // Packed from the inside out: the outer parameters must already hold the new inner
        // encoding when they are encoded themselves.
        check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf, &pbe2->keyfunc->parameter),
              "PBKDF2 parameters");
        check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &algorithm->parameter),
              "PBES2 parameters");
        PBKDF2PARAM_free(kdf);
        PBE2PARAM_free(pbe2);
        return;
    }
    // Any other scheme is taken to have plain PBEPARAM parameters, with salt and count at a single
    // level.
    PBEPARAM* pbe = unpacked<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
    check(pbe != nullptr && ASN1_INTEGER_set_uint64(pbe->iter, count), "PBE count");
    check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe, &algorithm->parameter),
          "PBE parameters");
    PBEPARAM_free(pbe);
}

// The key bags of a data safe get the count; the safe is packed again.
void setKeyBagCounts(STACK_OF(PKCS7) * safes, int index, uint64_t count) {
    // Unpacking gives separate bag objects, so changing them leaves the safe as it was until they
    // are packed into a new one.
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, index));
    check(bags != nullptr, "PKCS#12 bags");
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        // Only a shrouded key bag carries encryption parameters of its own; other bags pass
        // through unchanged.
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        const X509_ALGOR* algorithm = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        setCount(algorithm, count);
    }
    PKCS7* packed = PKCS12_pack_p7data(bags);
    // Released before the check, so that an exception does not leak the bags. The packed safe
    // holds its own encoding of them.
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    check(packed != nullptr, "PKCS#12 data safe");
    // sk_PKCS7_set swaps the pointer without freeing what was there, so the old safe is fetched
    // first and freed after.
    PKCS7* old = sk_PKCS7_value(safes, index);
    sk_PKCS7_set(safes, index, packed);
    PKCS7_free(old);
}

}  // namespace

void claimIterations(const std::filesystem::path& file, const std::string& password,
                     Pkcs12Count where, uint64_t count) {
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(nullptr, PKCS12_free);
    {
        // The inner scope closes the input before the same file is opened for writing at the end.
        std::unique_ptr<BIO, int (*)(BIO*)> in(BIO_new_file(file.c_str(), "rb"), BIO_free);
        p12.reset(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
        check(p12 != nullptr, "PKCS#12 file to change");
    }
    if (where != Pkcs12Count::Mac) {
        STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
        check(safes != nullptr, "PKCS#12 safes");
        for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
            // An encrypted safe has its count in its own header, changed in place. A data safe is
            // replaced by setKeyBagCounts, so p7 must not be used after that call.
            PKCS7* p7 = sk_PKCS7_value(safes, i);
            const int type = OBJ_obj2nid(p7->type);
            if (where == Pkcs12Count::Certificates && type == NID_pkcs7_encrypted)
                setCount(p7->d.encrypted->enc_data->algorithm, count);
            if (where == Pkcs12Count::KeyBag && type == NID_pkcs7_data)
                setKeyBagCounts(safes, i, count);
        }
        // The safes go back into the file object first, because the MAC is computed over their
        // packed bytes. The result is kept until the safes are freed, then checked.
        const int packed = PKCS12_pack_authsafes(p12.get(), safes);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        check(packed == 1, "PKCS#12 safes packed");
        check(PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, 2048, EVP_sha256()),
              "PKCS#12 MAC");
    } else {
        // The pointer leads into p12 itself, so setting the number changes the file object without
        // computing the MAC again. It stays null for a file without a MAC.
        const ASN1_INTEGER* iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12.get());
        check(iterations != nullptr &&
                  ASN1_INTEGER_set_uint64(const_cast<ASN1_INTEGER*>(iterations), count),
              "MAC count");
    }
    // Opening for writing empties the file, so this waits until the changes have succeeded; an
    // earlier failure leaves the old file in place.
    std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(out && i2d_PKCS12_bio(out.get(), p12.get()), "PKCS#12 file changed");
}

TempDir::TempDir(const std::string& name) {
    // The process id keeps parallel test programs apart and the counter keeps objects within one
    // program apart: for name "x" in process 1234 the folders are x-1234-0, x-1234-1 and so on.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder left by an earlier run may have this name; its files
    // must not leak into the new test.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    // The overload with an error code does not throw on a file system error, which would end the
    // program from inside a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace test_makers
