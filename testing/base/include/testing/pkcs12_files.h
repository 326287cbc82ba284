// PKCS#12 files made with OpenSSL for tests and benches: AES (OpenSSL 3's default) or the
// RC2/3DES encryption of older tools and Windows exports, and files that claim other
// iteration counts than they were made with.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vxtest {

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

}  // namespace vxtest
