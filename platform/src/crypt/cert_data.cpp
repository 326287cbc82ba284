/*
 * Turns one DER certificate into the CERT_INFO that CryptoAPI callers read. OpenSSL parses the
 * bytes, then fill walks the parsed object and copies each field into storage the CertData owns,
 * with keep returning the pointer that goes into the struct. If a step fails, decode drops the
 * whole object, so callers never see a partly filled one.
 */
#include "crypt/cert_data.h"

#include <climits>

#include <openssl/x509v3.h>

#include "crypt/filetime.h"

namespace vaultix::crypt {

namespace {

Bytes bytesOf(const ASN1_STRING* s) {
    const unsigned char* data = ASN1_STRING_get0_data(s);
    return Bytes(data, data + ASN1_STRING_length(s));
}

// Unused bits of a BIT STRING as OpenSSL recorded them when decoding.
DWORD unusedBitsOf(const ASN1_BIT_STRING* bits) {
    // The low three bits of flags hold the count, and they mean something only when the marker bit
    // 0x08 is set: flags 0x0D gives 5 unused bits.
    return (bits->flags & ASN1_STRING_FLAG_BITS_LEFT) != 0 ? bits->flags & 0x07 : 0;
}

}  // namespace

std::shared_ptr<const CertData> CertData::decode(const BYTE* der, size_t size) {
    // d2i_X509 takes its length as a long, so a larger size would not survive the cast below.
    if (der == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX)) return nullptr;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<CertData> cert(new CertData());
    const unsigned char* p = der;
    cert->x509_.reset(d2i_X509(nullptr, &p, static_cast<long>(size)));
    // d2i_X509 moves p past what it consumed. With a 300-byte certificate in a 310-byte input, p
    // stops at der + 300 and the input is refused.
    if (!cert->x509_ || p != der + size) return nullptr;
    cert->encoded_.assign(der, der + size);
    if (!cert->fill()) return nullptr;
    return cert;
}

BYTE* CertData::keep(Bytes bytes) {
    blobs_.push_back(std::move(bytes));
    // An empty blob is shown as a null pointer, to go with its cbData of 0.
    return blobs_.back().empty() ? nullptr : blobs_.back().data();
}

LPSTR CertData::keep(std::string text) {
    // A short string keeps its characters inside the string object, so the pointer stays good only
    // because a deque does not move its elements on push_back.
    texts_.push_back(std::move(text));
    return texts_.back().data();
}

bool CertData::fill() {
    const X509* x = x509_.get();
    // Counted from zero on both sides: a v3 certificate gives 2.
    info_.dwVersion = static_cast<DWORD>(X509_get_version(x));
    auto serial = integerLittleEndian(X509_get0_serialNumber(x));
    if (!serial) return false;
    // The size has to be read before keep, which moves the vector away.
    info_.SerialNumber.cbData = static_cast<DWORD>(serial->size());
    info_.SerialNumber.pbData = keep(std::move(*serial));

    const ASN1_BIT_STRING* issuerUid = nullptr;
    const ASN1_BIT_STRING* subjectUid = nullptr;
    X509_get0_uids(x, &issuerUid, &subjectUid);
    // The chain stops at the first field that fails. The unique identifiers are optional: for a
    // null one fillBits succeeds and leaves the blob zeroed.
    return fillAlgorithm(X509_get0_tbs_sigalg(x), info_.SignatureAlgorithm) &&
           fillName(X509_get_issuer_name(x), info_.Issuer) &&
           fillName(X509_get_subject_name(x), info_.Subject) && fillValidity() && fillPublicKey() &&
           fillBits(issuerUid, info_.IssuerUniqueId) &&
           fillBits(subjectUid, info_.SubjectUniqueId) && fillExtensions();
}

bool CertData::fillAlgorithm(const X509_ALGOR* algorithm, CRYPT_ALGORITHM_IDENTIFIER& out) {
    const ASN1_OBJECT* oid = nullptr;
    X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    auto text = oidText(oid);
    if (!text) return false;
    out.pszObjId = keep(std::move(*text));
    // Absent parameters stay an empty blob; present ones (NULL for RSA) keep their DER.
    if (algorithm->parameter == nullptr) return true;
    // The complete element is kept, tag and length included, so a NULL parameter becomes the two
    // bytes 05 00.
    auto params = encodeDer(algorithm->parameter, i2d_ASN1_TYPE);
    if (!params) return false;
    out.Parameters.cbData = static_cast<DWORD>(params->size());
    out.Parameters.pbData = keep(std::move(*params));
    return true;
}

bool CertData::fillName(const X509_NAME* name, CERT_NAME_BLOB& out) {
    const unsigned char* der = nullptr;
    size_t size = 0;
    if (X509_NAME_get0_der(name, &der, &size) != 1) return false;
    out.cbData = static_cast<DWORD>(size);
    // The DER belongs to the X509 object, so the blob gets its own copy.
    out.pbData = keep(Bytes(der, der + size));
    return true;
}

bool CertData::fillBits(const ASN1_BIT_STRING* bits, CRYPT_BIT_BLOB& out) {
    if (bits == nullptr) return true;
    Bytes data = bytesOf(bits);
    out.cbData = static_cast<DWORD>(data.size());
    out.pbData = keep(std::move(data));
    out.cUnusedBits = unusedBitsOf(bits);
    return true;
}

bool CertData::fillValidity() {
    const auto notBefore = fileTimeOf(X509_get0_notBefore(x509_.get()));
    const auto notAfter = fileTimeOf(X509_get0_notAfter(x509_.get()));
    if (!notBefore || !notAfter) return false;
    info_.NotBefore = *notBefore;
    info_.NotAfter = *notAfter;
    return true;
}

bool CertData::fillPublicKey() {
    const X509_PUBKEY* key = X509_get_X509_PUBKEY(x509_.get());
    X509_ALGOR* algorithm = nullptr;
    // The algorithm is borrowed from the certificate and must not be freed here.
    if (X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, key) != 1) return false;
    CERT_PUBLIC_KEY_INFO& out = info_.SubjectPublicKeyInfo;
    return fillAlgorithm(algorithm, out.Algorithm) &&
           fillBits(X509_get0_pubkey_bitstr(x509_.get()), out.PublicKey);
}

bool CertData::fillExtensions() {
    const int count = X509_get_ext_count(x509_.get());
    extensions_.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const X509_EXTENSION* ext = X509_get_ext(x509_.get(), i);
        auto oid = oidText(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext)));
        if (!oid) return false;
        // Only the content of the OCTET STRING wrapper is taken, without the wrapper's own tag and
        // length.
        Bytes value = bytesOf(X509_EXTENSION_get_data(const_cast<X509_EXTENSION*>(ext)));
        CERT_EXTENSION entry{};
        entry.pszObjId = keep(std::move(*oid));
        entry.fCritical = X509_EXTENSION_get_critical(ext) ? TRUE : FALSE;
        entry.Value.cbData = static_cast<DWORD>(value.size());
        entry.Value.pbData = keep(std::move(value));
        extensions_.push_back(entry);
    }
    info_.cExtension = static_cast<DWORD>(extensions_.size());
    // Set after the loop, once the array can no longer grow and move. A certificate without
    // extensions gets a null pointer and a count of 0.
    info_.rgExtension = extensions_.empty() ? nullptr : extensions_.data();
    return true;
}

}  // namespace vaultix::crypt
