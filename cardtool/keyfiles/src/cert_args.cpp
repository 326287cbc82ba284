// One certificate into certificate arguments: label, usage, authority and DER.
#include <openssl/asn1.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"
#include "cert_usage.h"

namespace keyfiles {
namespace {

// Longest label in bytes, not characters. labelOf cuts to it and certToArgs sizes its buffer from
// it, so the memcpy there stays within bounds.
constexpr size_t kLabelMax = 49;  // bytes of text; the buffer holds 51

// Cuts UTF-8 text to at most max bytes without splitting a character.
std::string cutUtf8(std::string text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut would fall inside a character, so it moves back to the lead byte, which is dropped too.
    // With 48 ASCII bytes and then a two-byte character, end goes from 49 to 48 and 48 bytes
    // remain.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string commonName(X509* cert) {
    X509_NAME* subject = X509_get_subject_name(cert);
    const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
    if (index < 0) return {};
    unsigned char* utf8 = nullptr;
    // A failed conversion gives a negative n and leaves utf8 null. The text is then empty and
    // OPENSSL_free accepts the null.
    const int n =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
    std::string text =
        n > 0 ? std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(utf8);
    // The label ends up as a C string, so the text stops at the first embedded zero byte. Without
    // one, find gives npos and the whole text is kept.
    return text.substr(0, text.find('\0'));
}

// A subject without a common name is named by its one-line form ("/O=.../OU=...").
std::string labelOf(X509* cert) {
    std::string label = commonName(cert);
    // Also taken when the common name cannot be converted or starts with a zero byte, since
    // commonName returns empty text for those as well.
    if (label.empty()) {
        char line[256] = {};
        X509_NAME_oneline(X509_get_subject_name(cert), line, sizeof line);
        label = line;
    }
    return cutUtf8(label, kLabelMax);
}

int isAuthority(X509* cert) {
    // Null when the extension is absent, repeated or cannot be decoded; each of these counts as no
    // authority.
    auto* bc = static_cast<BASIC_CONSTRAINTS*>(
        X509_get_ext_d2i(cert, NID_basic_constraints, nullptr, nullptr));
    const int ca = bc && bc->ca ? 1 : 0;
    BASIC_CONSTRAINTS_free(bc);
    return ca;
}

}  // namespace

// Encodes in two passes: the first only measures, the second writes. The outputs are set on
// success alone, and the caller then releases the buffer with std::free.
int encodeCertificate(X509* cert, uint8_t** der, size_t* length) {
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0) return kNotDecoded;
    if (static_cast<size_t>(size) > kMaxCertificateDer) return kCertTooLarge;
    auto* buf = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(size)));
    if (!buf) return kOutOfMemory;
    // i2d_X509 moves the pointer it is given past the written bytes, so it gets a copy and buf
    // keeps the start.
    unsigned char* p = buf;
    if (i2d_X509(cert, &p) != size) {
        std::free(buf);
        return kNotDecoded;
    }
    *der = buf;
    *length = static_cast<size_t>(size);
    return 0;
}

int certToArgs(X509* cert, CertArgs& out) {
    out.reset();
    if (!cert) return kNotDecoded;
    // calloc leaves the pointers null, so args can release a half-built record on each early
    // return below. out is null here, but sizeof does not evaluate it.
    CertArgs args(static_cast<sc_pkcs15init_certargs_t*>(std::calloc(1, sizeof(*out))));
    if (!args) return kOutOfMemory;
    int r = encodeCertificate(cert, &args->der_encoded.value, &args->der_encoded.len);
    if (r < 0) return r;
    const std::string label = labelOf(cert);
    // 51 zeroed bytes: a label of the full 49 still has zero bytes after it, so the memcpy needs
    // no terminator of its own.
    args->label = static_cast<char*>(std::calloc(kLabelMax + 2, 1));
    if (!args->label) return kOutOfMemory;
    std::memcpy(args->label, label.data(), label.size());
    args->x509_usage = keyUsageBits(cert);
    args->authority = isAuthority(cert);
    out = std::move(args);
    return 0;
}

}  // namespace keyfiles
