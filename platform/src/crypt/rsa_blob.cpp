/*
 * Parses the DER into two big numbers, checks them, and lays them out as a fixed header followed
 * by the modulus. Parsing problems share one error code, while an exponent too wide for its field
 * has its own. The numbers are held by owning pointers, so an early return leaks nothing.
 */
#include "crypt/rsa_blob.h"

#include <climits>

#include "crypt/ossl.h"

namespace vaultix::crypt {

namespace {

constexpr DWORD kRsa1Magic = 0x31415352;  // "RSA1"
constexpr size_t kHeaderSize = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
constexpr int kMaxExponentBits = 32;

struct RsaNumbers {
    BignumPtr modulus;
    BignumPtr exponent;
};

BignumPtr positiveInteger(const ASN1_TYPE* element) {
    // The type is tested first because value is a union, and its integer member may be read only
    // for an INTEGER.
    if (ASN1_TYPE_get(element) != V_ASN1_INTEGER) return nullptr;
    BignumPtr value(ASN1_INTEGER_to_BN(element->value.integer, nullptr));
    if (!value || BN_is_zero(value.get()) || BN_is_negative(value.get())) return nullptr;
    return value;
}

// RSAPublicKey ::= SEQUENCE { modulus INTEGER, publicExponent INTEGER }, nothing after it.
std::optional<RsaNumbers> parseRsaPublicKey(const BYTE* der, size_t size) {
    if (der == nullptr || size == 0 || size > static_cast<size_t>(LONG_MAX)) return std::nullopt;
    const unsigned char* p = der;
    Asn1SequencePtr seq(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(size)));
    // Requires p at the very end, so bytes after the sequence are refused, and exactly two
    // elements.
    if (!seq || p != der + size || sk_ASN1_TYPE_num(seq.get()) != 2) return std::nullopt;
    RsaNumbers numbers{positiveInteger(sk_ASN1_TYPE_value(seq.get(), 0)),
                       positiveInteger(sk_ASN1_TYPE_value(seq.get(), 1))};
    if (!numbers.modulus || !numbers.exponent) return std::nullopt;
    return numbers;
}

void putLittleEndian(Bytes& out, size_t offset, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i)
        out[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

}  // namespace

std::variant<Bytes, LONG> rsaPublicKeyBlob(const BYTE* der, size_t size) {
    const auto numbers = parseRsaPublicKey(der, size);
    if (!numbers) return CRYPT_E_ASN1_BADTAG;
    // Guarantees that the narrowing of the exponent to uint32_t below loses nothing.
    if (BN_num_bits(numbers->exponent.get()) > kMaxExponentBits) return CRYPT_E_ASN1_LARGE;

    // Counts significant bytes, without the zero byte DER puts before a number whose top bit is
    // set. A 1023-bit modulus takes 128 bytes, so its bit length is written as 1024 and the blob
    // has 20 + 128 bytes.
    const auto modulusBytes = static_cast<size_t>(BN_num_bytes(numbers->modulus.get()));
    Bytes blob(kHeaderSize + modulusBytes);
    blob[0] = PUBLICKEYBLOB;
    blob[1] = CUR_BLOB_VERSION;
    putLittleEndian(blob, 2, 0, sizeof(WORD));
    putLittleEndian(blob, 4, CALG_RSA_KEYX, sizeof(ALG_ID));
    putLittleEndian(blob, 8, kRsa1Magic, sizeof(DWORD));
    putLittleEndian(blob, 12, static_cast<uint32_t>(modulusBytes * 8), sizeof(DWORD));
    // An exponent of 65537 is written as the bytes 01 00 01 00.
    putLittleEndian(blob, 16, static_cast<uint32_t>(BN_get_word(numbers->exponent.get())),
                    sizeof(DWORD));
    BN_bn2lebinpad(numbers->modulus.get(), blob.data() + kHeaderSize,
                   static_cast<int>(modulusBytes));
    return blob;
}

}  // namespace vaultix::crypt
