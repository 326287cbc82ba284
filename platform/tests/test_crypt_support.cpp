/*
 * Builds real certificates with OpenSSL and gives them to tests as DER bytes, with small helpers
 * for bytes, times and stores beside it. makeCertificate takes a cached RSA key, fills in the
 * fields through the local helpers and signs last, so the signature covers everything set before.
 * createContext then turns such bytes into a CryptoAPI context. Checks here are non-fatal, so
 * after a failure a helper carries on and may return an empty or null result.
 */
#include "test_crypt_support.h"

#include "testing/run_program.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

namespace crypt_test {

namespace {

// The free function is a template argument, so the deleter holds no state and unique_ptr can
// create it by itself.
template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using ExtensionPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

// Key generation dominates the run time, so each size is made once per test program.
EVP_PKEY* rsaKey(int bits) {
    static std::mutex mutex;
    static std::map<int, KeyPtr> keys;
    // The lock is held during generation too, so a second caller asking for the same size waits
    // instead of making another key.
    std::lock_guard lock(mutex);
    // A new size gets an empty entry here. If generation fails it stays null, and the next call
    // tries again. The map owns the key; callers only borrow it.
    auto& key = keys[bits];
    if (!key) key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
    return key.get();
}

void setSerial(X509* cert, const std::string& hex) {
    BIGNUM* raw = nullptr;
    EXPECT_GT(BN_hex2bn(&raw, hex.c_str()), 0);
    // BN_hex2bn allocates the number because raw is null, so it needs an owner from here on.
    BignumPtr serial(raw);
    EXPECT_NE(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)), nullptr);
}

void addCaConstraint(X509* cert) {
    ExtensionPtr ext(
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_basic_constraints, "critical,CA:TRUE"));
    // X509_add_ext stores a copy, so ext still frees its own object. Position -1 appends.
    EXPECT_TRUE(ext && X509_add_ext(cert, ext.get(), -1) == 1);
}

void addKeyUsage(X509* cert, const std::string& usage) {
    ExtensionPtr ext(X509V3_EXT_conf_nid(nullptr, nullptr, NID_key_usage, usage.c_str()));
    EXPECT_TRUE(ext && X509_add_ext(cert, ext.get(), -1) == 1) << usage;
}

}  // namespace

Bytes makeCertificate(const CertOptions& options) {
    EVP_PKEY* key = rsaKey(options.bits);
    X509Ptr cert(X509_new());
    EXPECT_TRUE(key && cert);
    // Extensions are only allowed in version 3 certificates.
    X509_set_version(cert.get(), X509_VERSION_3);
    setSerial(cert.get(), options.serialHex);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(options.commonName.c_str()),
                               -1, -1, 0);
    // The issuer is the subject's own name, which with the signature by the same key makes the
    // certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    EXPECT_EQ(ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), options.notBefore.c_str()),
              1);
    EXPECT_EQ(ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), options.notAfter.c_str()),
              1);
    X509_set_pubkey(cert.get(), key);
    if (options.caConstraint) addCaConstraint(cert.get());
    if (!options.keyUsage.empty()) addKeyUsage(cert.get(), options.keyUsage);
    EXPECT_GT(X509_sign(cert.get(), key, EVP_sha256()), 0);
    // The first call only measures. The second writes and moves its pointer past the end, hence
    // the separate p.
    const int size = i2d_X509(cert.get(), nullptr);
    Bytes der(static_cast<size_t>(size > 0 ? size : 0));
    unsigned char* p = der.data();
    i2d_X509(cert.get(), &p);
    return der;
}

Bytes tlv(BYTE tag, const Bytes& contents) {
    Bytes out{tag};
    const size_t n = contents.size();
    // The length takes the shortest DER form: 5 is 05, 200 is 81 C8, 300 is 82 01 2C. Contents
    // must be under 65536 bytes, as two length bytes are the most written.
    if (n < 0x80) {
        out.push_back(static_cast<BYTE>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<BYTE>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<BYTE>(n >> 8), static_cast<BYTE>(n)});
    }
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::string hexUpper(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (BYTE b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

Bytes reversed(Bytes bytes) {
    return Bytes(bytes.rbegin(), bytes.rend());
}

// The high half counts units of 2^32, so high 1 and low 2 give 4294967298.
uint64_t ticksOf(const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

ContextPtr createContext(const Bytes& der) {
    ContextPtr context(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                    static_cast<DWORD>(der.size())));
    EXPECT_NE(context, nullptr) << "last error " << std::hex << GetLastError();
    return context;
}

StorePtr openMemoryStore() {
    StorePtr store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    EXPECT_NE(store, nullptr);
    return store;
}

Bytes readFile(const std::filesystem::path& path) {
    const std::string bytes = vxtest::read_file(path);
    return Bytes(bytes.begin(), bytes.end());
}

std::string runCommand(const std::string& command, int* status) {
    return vxtest::run_command(command, status);
}

}  // namespace crypt_test
