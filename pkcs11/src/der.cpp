#include "der.h"

namespace vxp11 {
namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kBitString = 0x03;
constexpr uint8_t kExplicit0 = 0xA0;

struct Element {
    uint8_t tag = 0;
    ByteView content;
    ByteView whole;  // tag, length and content
};

// Takes one element off the front of in. Definite lengths of up to four bytes only.
bool next(ByteView& in, Element& e) {
    if (in.size() < 2) return false;
    e.tag = in[0];
    size_t len = in[1], head = 2;
    if (len & 0x80) {
        const size_t count = len & 0x7F;
        if (count == 0 || count > 4 || in.size() < 2 + count) return false;
        len = 0;
        for (size_t i = 0; i < count; ++i)
            len = (len << 8) | in[2 + i];
        head += count;
    }
    if (len > in.size() - head) return false;
    e.content = in.subspan(head, len);
    e.whole = in.subspan(0, head + len);
    in = in.subspan(head + len);
    return true;
}

bool expect(ByteView& in, uint8_t tag, Element& e) {
    return next(in, e) && e.tag == tag;
}

Bytes unsignedValue(ByteView integer) {
    size_t skip = 0;
    while (skip + 1 < integer.size() && integer[skip] == 0)
        ++skip;
    return Bytes(integer.begin() + static_cast<std::ptrdiff_t>(skip), integer.end());
}

bool parsePkcs1(ByteView der, Bytes& modulus, Bytes& exponent) {
    Element seq, n, e;
    ByteView in = der;
    if (!expect(in, kSequence, seq)) return false;
    ByteView fields = seq.content;
    if (!expect(fields, kInteger, n) || !expect(fields, kInteger, e)) return false;
    if (n.content.empty() || e.content.empty()) return false;
    modulus = unsignedValue(n.content);
    exponent = unsignedValue(e.content);
    return true;
}

// SubjectPublicKeyInfo: the algorithm, then a BIT STRING (no unused bits) around the key.
bool parseSpki(ByteView spki, Bytes& modulus, Bytes& exponent) {
    Element algorithm, bits;
    ByteView fields = spki;
    if (!expect(fields, kSequence, algorithm) || !expect(fields, kBitString, bits)) return false;
    if (bits.content.empty() || bits.content[0] != 0) return false;
    return parsePkcs1(bits.content.subspan(1), modulus, exponent);
}

}  // namespace

bool parseCertificate(ByteView der, CertFields& out) {
    ByteView in = der;
    Element cert, tbs, e;
    if (!expect(in, kSequence, cert)) return false;
    ByteView c = cert.content;
    if (!expect(c, kSequence, tbs)) return false;
    ByteView t = tbs.content;
    if (!next(t, e)) return false;
    if (e.tag == kExplicit0 && !next(t, e)) return false;  // the version, then the serial
    if (e.tag != kInteger) return false;
    out.serial.assign(e.whole.begin(), e.whole.end());
    Element signature, issuer, validity, subject, spki;
    if (!expect(t, kSequence, signature) || !expect(t, kSequence, issuer) ||
        !expect(t, kSequence, validity) || !expect(t, kSequence, subject) ||
        !expect(t, kSequence, spki))
        return false;
    out.issuer.assign(issuer.whole.begin(), issuer.whole.end());
    out.subject.assign(subject.whole.begin(), subject.whole.end());
    if (!parseSpki(spki.content, out.modulus, out.exponent)) {
        out.modulus.clear();
        out.exponent.clear();
    }
    return true;
}

bool parseRsaPublicKey(ByteView der, Bytes& modulus, Bytes& exponent) {
    ByteView in = der;
    Element outer;
    if (!expect(in, kSequence, outer)) return false;
    ByteView inner = outer.content;
    Element first;
    if (!next(inner, first)) return false;
    if (first.tag == kSequence) return parseSpki(outer.content, modulus, exponent);
    return parsePkcs1(der, modulus, exponent);
}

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
