/*
 * Takes the names, serial and RSA key out of certificates and public key files. Each parser steps
 * through the elements in their fixed order with expect, opens a new Reader on the value of a
 * nested one and gives up at the first mismatch. Certificates and wrapped keys go through
 * parseSpki, which hands the inner key to parsePkcs1.
 */
#include "der.h"

#include <optional>

#include "pkcs15/der.h"

namespace vxp11 {
namespace {

using pkcs15::der::Element;
using pkcs15::der::Reader;

constexpr uint32_t kSequence = 0x30;
constexpr uint32_t kInteger = 0x02;
constexpr uint32_t kBitString = 0x03;
constexpr uint32_t kExplicit0 = pkcs15::der::context(0, true);

// The reader's next element when it has the tag.
std::optional<Element> expect(Reader& in, uint32_t tag) {
    // The element is consumed even when its tag differs, so an optional field has to be read with
    // next() and tested by the caller.
    auto e = in.next();
    if (e && e->tag != tag) return std::nullopt;
    return e;
}

// Drops the zero bytes DER puts before a number whose top bit is set, but keeps the last byte: 00
// 80 01 becomes 80 01, and 00 stays 00.
Bytes unsignedValue(ByteView integer) {
    size_t skip = 0;
    while (skip + 1 < integer.size() && integer[skip] == 0)
        ++skip;
    return Bytes(integer.begin() + static_cast<std::ptrdiff_t>(skip), integer.end());
}

Bytes wholeOf(const Element& e) {
    return Bytes(e.whole.begin(), e.whole.end());
}

bool parsePkcs1(ByteView der, Bytes& modulus, Bytes& exponent) {
    Reader in(der);
    const auto seq = expect(in, kSequence);
    if (!seq) return false;
    Reader fields(seq->value);
    const auto n = expect(fields, kInteger);
    const auto e = n ? expect(fields, kInteger) : std::nullopt;
    if (!e || n->value.empty() || e->value.empty()) return false;
    modulus = unsignedValue(n->value);
    exponent = unsignedValue(e->value);
    return true;
}

// SubjectPublicKeyInfo: the algorithm, then a BIT STRING (no unused bits) around the key.
bool parseSpki(ByteView spki, Bytes& modulus, Bytes& exponent) {
    Reader fields(spki);
    const auto algorithm = expect(fields, kSequence);
    const auto bits = algorithm ? expect(fields, kBitString) : std::nullopt;
    if (!bits || bits->value.empty() || bits->value[0] != 0) return false;
    return parsePkcs1(bits->value.subspan(1), modulus, exponent);
}

}  // namespace

bool parseCertificate(ByteView der, CertFields& out) {
    Reader in(der);
    const auto cert = expect(in, kSequence);
    if (!cert) return false;
    Reader c(cert->value);
    const auto tbs = expect(c, kSequence);
    if (!tbs) return false;
    Reader t(tbs->value);
    auto e = t.next();
    // The version may be absent, in which case the first element is already the serial.
    if (e && e->tag == kExplicit0) e = t.next();  // the version, then the serial
    if (!e || e->tag != kInteger) return false;
    out.serial = wholeOf(*e);
    const auto signature = expect(t, kSequence);
    const auto issuer = signature ? expect(t, kSequence) : std::nullopt;
    const auto validity = issuer ? expect(t, kSequence) : std::nullopt;
    const auto subject = validity ? expect(t, kSequence) : std::nullopt;
    const auto spki = subject ? expect(t, kSequence) : std::nullopt;
    if (!spki) return false;
    out.issuer = wholeOf(*issuer);
    out.subject = wholeOf(*subject);
    // A key that is not RSA does not fail the certificate; clearing both fields leaves no
    // half-read key.
    if (!parseSpki(spki->value, out.modulus, out.exponent)) {
        out.modulus.clear();
        out.exponent.clear();
    }
    return true;
}

bool parseRsaPublicKey(ByteView der, Bytes& modulus, Bytes& exponent) {
    Reader in(der);
    const auto outer = expect(in, kSequence);
    if (!outer) return false;
    Reader inner(outer->value);
    const auto first = inner.next();
    if (!first) return false;
    // An inner SEQUENCE is the algorithm of a SubjectPublicKeyInfo; a bare RSAPublicKey starts
    // with an INTEGER and is parsed again from the outer SEQUENCE.
    if (first->tag == kSequence) return parseSpki(outer->value, modulus, exponent);
    return parsePkcs1(der, modulus, exponent);
}

// Leading zero bytes do not count: 01 00 01 gives 2 * 8 + 1 = 17, and an empty or all-zero number
// gives 0.
size_t bitLength(ByteView number) {
    size_t i = 0;
    while (i < number.size() && number[i] == 0)
        ++i;
    if (i == number.size()) return 0;
    size_t bits = (number.size() - i - 1) * 8;
    for (uint8_t top = number[i]; top; top >>= 1)
        ++bits;
    return bits;
}

}  // namespace vxp11
