// One decoded certificate: its DER and the CERT_INFO that CryptoAPI callers read. Immutable once
// built and shared by every context that shows the certificate (the caller's and the stores').
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "crypt/der.h"
#include "crypt/ossl.h"
#include "platform/win32_crypt.h"

namespace vaultix::crypt {

class CertData {
  public:
    // Decodes exactly one DER certificate filling all of `der`; null when it is malformed, has
    // bytes after it or holds a field CryptoAPI cannot express.
    static std::shared_ptr<const CertData> decode(const BYTE* der, size_t size);

    // As decode, but a certificate decoded recently is handed out again instead of decoded anew.
    static std::shared_ptr<const CertData> decodeShared(const BYTE* der, size_t size);

    CertData(const CertData&) = delete;
    CertData& operator=(const CertData&) = delete;

    const Bytes& encoded() const { return encoded_; }
    const CERT_INFO& info() const { return info_; }
    const X509* x509() const { return x509_.get(); }

    // CryptoAPI's identity of a certificate: the same encoding.
    bool sameCertificate(const CertData& other) const { return encoded_ == other.encoded_; }

  private:
    CertData() = default;
    bool fill();

    // CERT_INFO points into these; they never move once filled (deque and node storage).
    BYTE* keep(Bytes bytes);
    LPSTR keep(std::string text);
    bool fillAlgorithm(const X509_ALGOR* algorithm, CRYPT_ALGORITHM_IDENTIFIER& out);
    bool fillName(const X509_NAME* name, CERT_NAME_BLOB& out);
    bool fillBits(const ASN1_BIT_STRING* bits, CRYPT_BIT_BLOB& out);
    bool fillValidity();
    bool fillPublicKey();
    bool fillExtensions();

    Bytes encoded_;
    X509Ptr x509_;
    CERT_INFO info_{};
    std::deque<Bytes> blobs_;
    std::deque<std::string> texts_;
    std::vector<CERT_EXTENSION> extensions_;
};

}  // namespace vaultix::crypt
