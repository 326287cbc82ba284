/*
 * Decodes a DER certificate through an in-memory BIO and fills a fixed-size record with its names
 * and validity dates as text. The smart pointers release the OpenSSL objects on every return path.
 */
#include "cardtool/cert_summary.h"

#include <climits>
#include <cstring>
#include <memory>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/x509.h>

#include "keyfiles/codes.h"

namespace cardtool {
namespace {

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// ASN1_TIME_print's text, read back into a field of the record (always terminated).
void printTime(const ASN1_TIME* time, char* field, size_t size) {
    BioPtr out(BIO_new(BIO_s_mem()));
    // On failure the field keeps what it held, which is an empty string because certSummary zeroed
    // the record.
    if (!out || !time || ASN1_TIME_print(out.get(), time) != 1) return;
    // One byte is held back for the terminator, and a result of 0 or -1 gives empty text.
    const int n = BIO_read(out.get(), field, static_cast<int>(size - 1));
    field[n > 0 ? n : 0] = '\0';
}

}  // namespace

int certSummary(const unsigned char* der, size_t length, CertSummary* summary) {
    if (!summary) return keyfiles::kNotDecoded;
    std::memset(summary, 0, sizeof *summary);
    // BIO_new_mem_buf takes an int and treats a negative length as a request for strlen, so the
    // length is bounded before the cast.
    if (length > INT_MAX) return keyfiles::kNoMemoryStream;
    BioPtr in(BIO_new_mem_buf(der ? der : reinterpret_cast<const unsigned char*>(""),
                              static_cast<int>(length)));
    if (!in) return keyfiles::kNoMemoryStream;
    X509Ptr cert(d2i_X509_bio(in.get(), nullptr));
    if (!cert) return keyfiles::kNotDecoded;
    X509_NAME_oneline(X509_get_subject_name(cert.get()), summary->subject, sizeof summary->subject);
    X509_NAME_oneline(X509_get_issuer_name(cert.get()), summary->issuer, sizeof summary->issuer);
    printTime(X509_get0_notBefore(cert.get()), summary->validFrom, sizeof summary->validFrom);
    printTime(X509_get0_notAfter(cert.get()), summary->validUntil, sizeof summary->validUntil);
    return 0;
}

}  // namespace cardtool
