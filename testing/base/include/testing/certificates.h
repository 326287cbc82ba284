// Keys and X.509 certificates made with OpenSSL for tests and benches: RSA, DSA and EC keys,
// CA and user certificates (self-signed or issued), their DER and PEM files, and the raw RSA
// operations a test checks a card's signature with.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vxtest {

using Bytes = std::vector<uint8_t>;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Fresh keys; every maker throws std::runtime_error when OpenSSL fails.
Pkey rsaKey(unsigned bits = 1024);
// DSA keys of one domain share p, q and g; a new domain for each call without a domain.
Pkey dsaKey(const EVP_PKEY* domain = nullptr);
Pkey ecKey();  // P-256

struct CertSpec {
    std::string commonName = "Test User";  // empty: a subject without CN
    bool ca = false;                       // basic constraints with cA true
    unsigned keyUsage = 0;                 // OpenSSL bits (0x80 digitalSignature ...); 0: none
    long serial = 1;
    size_t padding = 0;                         // bytes of a comment extension, for large ones
    std::string organisation = "Vaultix Test";  // the subject's O; empty: none
};

// A version 3 certificate valid for a year from now, signed by issuerKey with issuer's name
// (SHA-256; SHA-1 for a DSA signer); self-signed when issuer is null.
Cert makeCert(EVP_PKEY* key, const CertSpec& spec, X509* issuer, EVP_PKEY* issuerKey);

Bytes derOf(X509* cert);
void writeDer(const std::filesystem::path& file, X509* cert);
void writePem(const std::filesystem::path& file, X509* cert);

struct CertAndKey {
    Bytes der;
    std::shared_ptr<EVP_PKEY> key;
};

// A self-signed certificate with a fresh RSA key of the given size, its subject CN only
// ("ROMINI Test <bits>-<index>" unless cn is given). Made once per size, index and name in a
// program (a 4096-bit key takes seconds).
const CertAndKey& TestCertificate(unsigned bits, int index = 0, const std::string& cn = "");

// A self-signed certificate for the key with the subject CN only, made larger by a comment
// extension of padding bytes.
Bytes SelfSigned(EVP_PKEY* key, const std::string& cn, long serial, size_t padding = 0);

// The raw RSA private-key operation (no padding) on a block of the modulus length.
Bytes RsaRaw(EVP_PKEY* key, const Bytes& block);
// The public-key operation (no padding): what a signature block was.
Bytes RsaRecover(EVP_PKEY* key, const Bytes& signature);
// The modulus, big-endian.
Bytes RsaModulus(EVP_PKEY* key);

// A self-signed certificate with a fresh P-256 key: for code that takes RSA keys only.
Bytes EcCertificate(const std::string& cn);

}  // namespace vxtest
