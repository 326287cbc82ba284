/*
 * Walks a DER certificate down to its RSA modulus and exponent, and raises numbers to that
 * exponent with plain shift-and-add arithmetic on 32-bit limbs. CertificateKey yields the key that
 * RsaPublic takes, and Pkcs1EncryptionBlock can build an input of modulus length for it. Numbers
 * are big-endian bytes at the interface and little-endian limbs inside. The limb vectors of one
 * modular operation must share the modulus's limb count, because the helpers index them without
 * checking.
 */
#include "rsa_public.h"

#include <algorithm>
#include <random>

#include "pkcs15/der.h"

namespace mdhost {
namespace {

namespace der = pkcs15::der;
using Limbs = std::vector<uint32_t>;  // little-endian 32-bit limbs

// Tag and length are included, because this is compared with the undecoded start of the algorithm
// field.
const uint8_t kRsaEncryption[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};

// A DER integer gets a leading zero byte when its top bit is set, so a 2048-bit modulus arrives as
// 257 bytes and leaves as 256. A zero value becomes empty.
Bytes WithoutLeadingZeros(pkcs15::ByteView value) {
    size_t skip = 0;
    while (skip < value.size() && value[skip] == 0)
        ++skip;
    return Bytes(value.begin() + (std::ptrdiff_t)skip, value.end());
}

// The next element of a level, which must carry the given tag.
std::optional<der::Element> Expect(der::Reader& level, uint32_t tag) {
    std::optional<der::Element> e = level.next();
    if (!e || e->tag != tag) return std::nullopt;
    return e;
}

std::optional<RsaPublicKey> KeyOfSubjectPublicKeyInfo(const der::Element& info) {
    der::Reader fields(info.value);
    std::optional<der::Element> algorithm = Expect(fields, der::kSequence);
    std::optional<der::Element> bits = Expect(fields, der::kBitString);
    // The first byte of a BIT STRING counts its unused bits. A key fills whole bytes, so it must
    // be 0, and the key structure starts one byte later.
    if (!algorithm || !bits || bits->value.empty() || bits->value[0] != 0) return std::nullopt;
    // Clamping keeps first() within a short field, which the four-iterator comparison then rejects
    // by length. Parameters after the identifier are ignored.
    const pkcs15::ByteView oid =
        algorithm->value.first(std::min(algorithm->value.size(), sizeof kRsaEncryption));
    if (!std::equal(oid.begin(), oid.end(), std::begin(kRsaEncryption), std::end(kRsaEncryption)))
        return std::nullopt;
    std::optional<der::Element> rsaKey = der::parse_single(bits->value.subspan(1));
    if (!rsaKey || rsaKey->tag != der::kSequence) return std::nullopt;
    der::Reader numbers(rsaKey->value);
    std::optional<der::Element> n = Expect(numbers, der::kInteger);
    std::optional<der::Element> e = Expect(numbers, der::kInteger);
    if (!n || !e) return std::nullopt;
    RsaPublicKey key{WithoutLeadingZeros(n->value), WithoutLeadingZeros(e->value)};
    if (key.modulus.empty() || key.exponent.empty()) return std::nullopt;
    return key;
}

Limbs ToLimbs(const Bytes& bigEndian, size_t count) {
    Limbs out(count, 0);
    // For 01 00 01 the first byte has bytePos 2 and is shifted by 16, giving limb 0x00010001. The
    // caller's count must hold the whole number.
    for (size_t i = 0; i < bigEndian.size(); ++i) {
        const size_t bytePos = bigEndian.size() - 1 - i;
        out[bytePos / 4] |= (uint32_t)bigEndian[i] << (8 * (bytePos % 4));
    }
    return out;
}

Bytes ToBytes(const Limbs& limbs, size_t size) {
    Bytes out(size, 0);
    for (size_t bytePos = 0; bytePos < size; ++bytePos)
        out[size - 1 - bytePos] = (uint8_t)(limbs[bytePos / 4] >> (8 * (bytePos % 4)));
    return out;
}

// The highest differing limb decides. Equality counts as true, so AddMod turns a sum of exactly n
// into 0.
bool AtLeast(const Limbs& a, const Limbs& b) {
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

void Subtract(Limbs& a, const Limbs& b) {
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t d = (uint64_t)a[i] - b[i] - borrow;
        a[i] = (uint32_t)d;
        // A negative difference wraps and sets bit 63: 0 - 1 leaves 0xFFFFFFFF in the limb and
        // borrows 1 from the next.
        borrow = (d >> 63) & 1;
    }
}

// r = r + a mod n, for r and a below n (the extra top limb holds the carry).
void AddMod(Limbs& r, const Limbs& a, const Limbs& n) {
    uint64_t carry = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        // MulMod passes r as a too, to double it; that works because both limbs are read before
        // r[i] is written. The sum is below 2n, so one subtraction reduces it.
        const uint64_t s = (uint64_t)r[i] + a[i] + carry;
        r[i] = (uint32_t)s;
        carry = s >> 32;
    }
    if (AtLeast(r, n)) Subtract(r, n);
}

// a * b mod n by doubling and adding over the bits of b.
Limbs MulMod(const Limbs& a, const Limbs& b, const Limbs& n) {
    Limbs r(n.size(), 0);
    // From the top bit down, b = 5 (binary 101) takes r through a, 2a and 4a + a. Leading zero
    // bits just double 0.
    for (size_t i = b.size() * 32; i-- > 0;) {
        AddMod(r, r, n);
        if ((b[i / 32] >> (i % 32)) & 1) AddMod(r, a, n);
    }
    return r;
}

}  // namespace

std::optional<RsaPublicKey> CertificateKey(const Bytes& der) {
    std::optional<der::Element> cert = der::parse_single(der);
    if (!cert || cert->tag != der::kSequence) return std::nullopt;
    der::Reader certFields(cert->value);
    std::optional<der::Element> tbs = Expect(certFields, der::kSequence);
    if (!tbs) return std::nullopt;
    der::Reader fields(tbs->value);
    // The version field is optional and absent from v1 certificates, so it is skipped only when
    // present; otherwise the count of five below would be off by one.
    if (!fields.at_end() && fields.peek() == der::context(0, true)) fields.next();
    // serialNumber, signature, issuer, validity, subject, then subjectPublicKeyInfo.
    for (int skipped = 0; skipped < 5; ++skipped)
        if (!fields.next()) return std::nullopt;
    std::optional<der::Element> info = Expect(fields, der::kSequence);
    return info ? KeyOfSubjectPublicKeyInfo(*info) : std::nullopt;
}

Bytes RsaPublic(const RsaPublicKey& key, const Bytes& input) {
    // The length test must precede ToLimbs, which would write past its vector for a much longer
    // input. It also refuses an input that is longer only through leading zeros.
    if (key.modulus.empty() || key.exponent.empty() || input.size() > key.modulus.size()) return {};
    // One limb more than the modulus needs, so that a sum below 2n fits.
    const size_t count = (key.modulus.size() + 3) / 4 + 1;
    const Limbs n = ToLimbs(key.modulus, count);
    const Limbs base = ToLimbs(input, count);
    // AddMod needs operands below n, so a larger base is refused here, not reduced.
    if (AtLeast(base, n)) return {};
    const Limbs e = ToLimbs(key.exponent, (key.exponent.size() + 3) / 4);
    Limbs result(count, 0);
    result[0] = 1;
    // Square and multiply from the top bit: for exponent 65537 the first set bit turns 1 into
    // base, 16 squarings follow, and the last bit multiplies by base once more.
    for (size_t i = e.size() * 32; i-- > 0;) {
        result = MulMod(result, result, n);
        if ((e[i / 32] >> (i % 32)) & 1) result = MulMod(result, base, n);
    }
    return ToBytes(result, key.modulus.size());
}

Bytes Pkcs1EncryptionBlock(const Bytes& message, size_t size) {
    // Three fixed bytes and 8 of padding make 11, so 256 bytes hold a message of at most 245.
    // Testing size first keeps the subtraction from wrapping.
    if (size < 11 || message.size() > size - 11) return {};
    Bytes block(size, 0);
    block[1] = 0x02;
    std::random_device source;
    // Zero is left out because the first zero after the 02 marks the end of the padding.
    std::uniform_int_distribution<int> nonZero(1, 255);
    // For size 256 and a 32-byte message this is 223: padding fills 2 to 222, the zero at 223
    // stays from the initial fill, and the message starts at 224.
    const size_t padEnd = size - message.size() - 1;
    for (size_t i = 2; i < padEnd; ++i)
        block[i] = (uint8_t)nonZero(source);
    std::copy(message.begin(), message.end(), block.begin() + (std::ptrdiff_t)padEnd + 1);
    return block;
}

}  // namespace mdhost
