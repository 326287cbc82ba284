// Keys, certificates and PKCS#12 files made with OpenSSL for tests: RSA, DSA and EC keys, CA and
// user certificates, certificate files in PEM and DER, PKCS#12 files with AES (OpenSSL 3's
// default) or with the RC2/3DES encryption of older tools and Windows exports.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace test_makers {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Pkey rsaKey(unsigned bits = 1024);
// DSA keys of one domain share p, q and g; a new domain for each call without a domain.
Pkey dsaKey(const EVP_PKEY* domain = nullptr);
Pkey ecKey();  // P-256

struct CertSpec {
    std::string commonName = "Test User";  // empty: a subject with O only, no CN
    bool ca = false;                       // basic constraints with cA true
    unsigned keyUsage = 0;                 // OpenSSL bits (0x80 digitalSignature ...); 0: none
    long serial = 1;
    size_t padding = 0;  // bytes of an extra extension, to make large certificates
};

// Signed by issuerKey with issuer's name; self-signed when issuer is null.
Cert makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer, EVP_PKEY* issuerKey);

std::vector<unsigned char> derOf(X509* cert);
void writeDer(const std::filesystem::path& file, X509* cert);
void writePem(const std::filesystem::path& file, X509* cert);

enum class Pkcs12Cipher {
    Aes,     // AES-256-CBC with PBKDF2, HMAC-SHA256 MAC: what OpenSSL 3 writes by default
    Legacy,  // key 3DES, certificates RC2-40, SHA-1 MAC: older OpenSSL and Windows exports
};

// key or cert may be null (a file without them); cas in order. The key and the certificates
// are encrypted with `iterations` (really run here), the MAC with 2048.
void writePkcs12(const std::filesystem::path& file, const std::string& password, EVP_PKEY* key,
                 X509* cert, const std::vector<X509*>& cas, Pkcs12Cipher cipher,
                 unsigned iterations = 2048);

// Where a PKCS#12 file names an iteration count.
enum class Pkcs12Count { Mac, KeyBag, Certificates };

// Rewrites one iteration count of a file written by writePkcs12 without running it: the
// parameters say `count`, the data stays encrypted with the old one. A changed key bag or
// certificate count gets a MAC made again with the password, so the MAC stays good; a changed
// MAC count leaves the MAC value as it was.
void claimIterations(const std::filesystem::path& file, const std::string& password,
                     Pkcs12Count where, uint64_t count);

// A fresh folder under the system temporary folder, removed with the object.
class TempDir {
  public:
    explicit TempDir(const std::string& name);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

}  // namespace test_makers
