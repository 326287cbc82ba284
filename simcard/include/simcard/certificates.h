// X.509 certificates for personalisation: a small CA chain and user certificates made with
// OpenSSL, and the reading of certificate, key and PKCS #12 files.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "simcard/rsa_key.h"

struct x509_st;

namespace simcard {

enum class KeyUse { Sign, Decrypt, Both };

class Certificate {
  public:
    Certificate() = default;
    // Parses DER; throws std::runtime_error when it is not one certificate.
    static Certificate from_der(ByteView der);
    // Takes a reference to an OpenSSL certificate.
    static Certificate from_x509(x509_st* cert);
    Bytes der() const;
    x509_st* get() const { return cert_.get(); }
    bool empty() const { return !cert_; }

  private:
    std::shared_ptr<x509_st> cert_;
};

// A CA certificate for the key: self-signed when issuer is null, else signed by the issuer.
Certificate make_ca_certificate(const RsaKey& key, const std::string& common_name,
                                const Certificate* issuer, const RsaKey* issuer_key);
// A user certificate whose key usage extension matches the use.
Certificate make_user_certificate(const RsaKey& key, const std::string& common_name, KeyUse use,
                                  const Certificate& issuer, const RsaKey& issuer_key);

// A certificate file in PEM or DER. Throws std::runtime_error naming the file.
Certificate load_certificate_file(const std::filesystem::path& file);
// An RSA private key file in PEM (unencrypted). Throws std::runtime_error naming the file.
RsaKey load_key_file(const std::filesystem::path& file);

struct Pkcs12Content {
    RsaKey key;
    Certificate certificate;
    std::vector<Certificate> ca_certificates;
};
// A PKCS #12 file with an RSA key and its certificate. Throws std::runtime_error.
Pkcs12Content load_pkcs12_file(const std::filesystem::path& file, const std::string& password);

}  // namespace simcard
