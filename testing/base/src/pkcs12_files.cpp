/*
 * Makes PKCS#12 files of a legacy or a modern kind, and changes the iteration count that an
 * existing file states. The change parses the file, edits the count inside the parsed structure,
 * packs the touched layers again and overwrites the same path. Nothing is encrypted again, so the
 * ciphertext still belongs to the old count while the file claims the new one. Failures on both
 * paths surface as exceptions from check.
 */
#include "testing/pkcs12_files.h"

#include <openssl/bio.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <memory>

#include "openssl_check.h"

namespace vxtest {
namespace {

// A library context of its own with the legacy provider, so that making legacy files does not
// load it into the default context that the code under test sets up itself.
// Freed at exit with its providers (before OpenSSL's own clean-up, registered earlier).
struct LegacyContext {
    // Declared first because members are initialised in order and both loads below need the
    // context.
    OSSL_LIB_CTX* ctx = OSSL_LIB_CTX_new();
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(ctx, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(ctx, "legacy");
    ~LegacyContext() {
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (standard) OSSL_PROVIDER_unload(standard);
        OSSL_LIB_CTX_free(ctx);
    }
};

OSSL_LIB_CTX* legacyContext() {
    // Built on the first legacy file and reused afterwards; the check runs on each call, so a
    // failed load is reported every time.
    static const LegacyContext c;
    check(c.ctx && c.standard && c.legacy, "legacy provider");
    return c.ctx;
}

}  // namespace

// The caller keeps ownership of key, cert and cas. The iterations argument governs the encryption
// of keys and certificates, not the MAC, which has a fixed 2048.
void writePkcs12(const std::filesystem::path& file, const std::string& password, EVP_PKEY* key,
                 X509* cert, const std::vector<X509*>& cas, Pkcs12Cipher cipher,
                 unsigned iterations) {
    STACK_OF(X509)* stack = sk_X509_new_null();
    for (X509* ca : cas)
        sk_X509_push(stack, ca);
    const bool legacy = cipher == Pkcs12Cipher::Legacy;
    const int keyNid = legacy ? NID_pbe_WithSHA1And3_Key_TripleDES_CBC : NID_aes_256_cbc;
    // RC2 comes from the legacy provider, which is why the legacy kind is built in the separate
    // context.
    const int certNid = legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : NID_aes_256_cbc;
    // No MAC from PKCS12_create_ex (-1); it is set below with the digest of the kind of file.
    PKCS12* p12 = PKCS12_create_ex(password.c_str(), "test", key, cert, stack, keyNid, certNid,
                                   static_cast<int>(iterations), -1, 0,
                                   legacy ? legacyContext() : nullptr, nullptr);
    // Frees the stack but not the certificates in it, and does so before the check so that a throw
    // does not leak it.
    sk_X509_free(stack);
    check(p12 != nullptr, "PKCS#12");
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> owned(p12, PKCS12_free);
    // Length -1 means the password ends at its NUL; the null salt lets the library generate one.
    check(PKCS12_set_mac(p12, password.c_str(), -1, nullptr, 0, 2048,
                         legacy ? EVP_sha1() : EVP_sha256()),
          "PKCS#12 MAC");
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(bio && i2d_PKCS12_bio(bio.get(), p12), "PKCS#12 file");
}

namespace {

template <typename T>
T* unpacked(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
    // Decodes into a new object that the caller must free; null if the parameter does not decode
    // as that type.
    return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter));
}

// The count in a PKCS#12 (PBEPARAM) or PBES2 with PBKDF2 algorithm identifier.
void setCount(const X509_ALGOR* constAlgorithm, uint64_t count) {
    // The library's getters hand out const pointers into the parsed structure; the cast allows the
    // edit in place.
    auto* algorithm = const_cast<X509_ALGOR*>(constAlgorithm);
    // PBES2 nests its count: the algorithm's parameter holds a PBE2PARAM, whose keyfunc parameter
    // holds the PBKDF2PARAM with iter. Both levels are decoded copies, so the inner one is packed
    // first and the outer one, which contains its encoding, second.
    if (OBJ_obj2nid(algorithm->algorithm) == NID_pbes2) {
        PBE2PARAM* pbe2 = unpacked<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter);
        check(pbe2 != nullptr, "PBES2 parameters");
        PBKDF2PARAM* kdf =
            unpacked<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
        check(kdf != nullptr && ASN1_INTEGER_set_uint64(kdf->iter, count), "PBKDF2 count");
        check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), kdf, &pbe2->keyfunc->parameter),
              "PBKDF2 parameters");
        check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &algorithm->parameter),
              "PBES2 parameters");
        PBKDF2PARAM_free(kdf);
        PBE2PARAM_free(pbe2);
        return;
    }
    PBEPARAM* pbe = unpacked<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter);
    check(pbe != nullptr && ASN1_INTEGER_set_uint64(pbe->iter, count), "PBE count");
    check(ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBEPARAM), pbe, &algorithm->parameter),
          "PBE parameters");
    PBEPARAM_free(pbe);
}

// The key bags of a data safe get the count; the safe is packed again.
void setKeyBagCounts(STACK_OF(PKCS7) * safes, int index, uint64_t count) {
    // The bags are decoded copies, so changing them has no effect on the safe until they are
    // packed and put in its place.
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(sk_PKCS7_value(safes, index));
    check(bags != nullptr, "PKCS#12 bags");
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
        if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag) continue;
        const X509_ALGOR* algorithm = nullptr;
        // Gives a pointer into the bag itself, so setCount changes what is packed below.
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
        setCount(algorithm, count);
    }
    PKCS7* packed = PKCS12_pack_p7data(bags);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    check(packed != nullptr, "PKCS#12 data safe");
    // sk_PKCS7_set does not free the element it replaces, so the old one is fetched before and
    // freed after.
    PKCS7* old = sk_PKCS7_value(safes, index);
    sk_PKCS7_set(safes, index, packed);
    PKCS7_free(old);
}

}  // namespace

void claimIterations(const std::filesystem::path& file, const std::string& password,
                     Pkcs12Count where, uint64_t count) {
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(nullptr, PKCS12_free);
    {
        // The inner scope closes the input before the same path is opened for writing.
        std::unique_ptr<BIO, int (*)(BIO*)> in(BIO_new_file(file.c_str(), "rb"), BIO_free);
        p12.reset(in ? d2i_PKCS12_bio(in.get(), nullptr) : nullptr);
        check(p12 != nullptr, "PKCS#12 file to change");
    }
    // A count inside the safes changes bytes that the MAC covers, so the MAC is made anew;
    // password must be the file's own for it to verify. If no safe matches where, the file is
    // still repacked and gets a new MAC.
    if (where != Pkcs12Count::Mac) {
        STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12.get());
        check(safes != nullptr, "PKCS#12 safes");
        for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
            PKCS7* p7 = sk_PKCS7_value(safes, i);
            const int type = OBJ_obj2nid(p7->type);
            if (where == Pkcs12Count::Certificates && type == NID_pkcs7_encrypted)
                setCount(p7->d.encrypted->enc_data->algorithm, count);
            // Frees the element p7 points to, so p7 must not be used after this call.
            if (where == Pkcs12Count::KeyBag && type == NID_pkcs7_data)
                setKeyBagCounts(safes, i, count);
        }
        const int packed = PKCS12_pack_authsafes(p12.get(), safes);
        sk_PKCS7_pop_free(safes, PKCS7_free);
        check(packed == 1, "PKCS#12 safes packed");
        // Must follow the packing, since it digests the packed safes. The digest is SHA-256 here
        // even if the file began as a legacy one.
        check(PKCS12_set_mac(p12.get(), password.c_str(), -1, nullptr, 0, 2048, EVP_sha256()),
              "PKCS#12 MAC");
    } else {
        const ASN1_INTEGER* iterations = nullptr;
        PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, p12.get());
        // The pointer is null when the file has no MAC. The stored digest is left alone, so it
        // still belongs to the old count.
        check(iterations != nullptr &&
                  ASN1_INTEGER_set_uint64(const_cast<ASN1_INTEGER*>(iterations), count),
              "MAC count");
    }
    std::unique_ptr<BIO, int (*)(BIO*)> out(BIO_new_file(file.c_str(), "wb"), BIO_free);
    check(out && i2d_PKCS12_bio(out.get(), p12.get()), "PKCS#12 file changed");
}

}  // namespace vxtest
