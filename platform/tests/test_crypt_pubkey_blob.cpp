// CryptDecodeObject(RSA_CSP_PUBLICKEYBLOB): the public key blob the minidriver hands to the host.
#include <gtest/gtest.h>

#include "test_crypt_support.h"

namespace crypt_test {
namespace {

// Turns RSAPublicKey DER into public key blobs and checks the layout byte by byte: an 8-byte
// BLOBHEADER, a 12-byte RSAPUBKEY, then the modulus, least significant byte first. Keys come
// either from generated certificates, where the openssl command supplies the expected modulus, or
// from DER assembled by hand with tlv and concat for shapes a certificate would not show. The
// remaining tests pin the size protocol and the error code for each kind of bad input.
constexpr size_t kBlobHeader = 20;  // BLOBHEADER + RSAPUBKEY

// Widens each byte to DWORD before shifting, as a byte of 0x80 or more shifted by 24 would
// overflow int. The result does not depend on the host's byte order: 01 00 01 00 reads as 65537.
DWORD littleEndian32(const Bytes& blob, size_t offset) {
    return DWORD{blob[offset]} | DWORD{blob[offset + 1]} << 8 | DWORD{blob[offset + 2]} << 16 |
           DWORD{blob[offset + 3]} << 24;
}

// The bit string's content is itself the RSAPublicKey DER that CryptDecodeObject takes. It is
// copied, so it stays valid after the context is freed.
Bytes publicKeyBits(PCCERT_CONTEXT context) {
    const CRYPT_BIT_BLOB& key = context->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    return Bytes(key.pbData, key.pbData + key.cbData);
}

// Size query, then decode into a buffer of exactly that size.
Bytes decodeBlob(const Bytes& rsaPublicKey) {
    DWORD size = 0;
    EXPECT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, rsaPublicKey.data(),
                                  static_cast<DWORD>(rsaPublicKey.size()), 0, nullptr, &size));
    Bytes blob(size);
    EXPECT_TRUE(CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, rsaPublicKey.data(),
                                  static_cast<DWORD>(rsaPublicKey.size()), 0, blob.data(), &size));
    // The second call rewrites size with the count it produced, which must agree with the size
    // query.
    EXPECT_EQ(size, blob.size());
    return blob;
}

// Takes the modulus from openssl's "Modulus=<hex>" line: uppercase hex, most significant byte
// first.
std::string opensslModulus(const Bytes& certificate) {
    vxtest::TempDir dir;
    const auto path = dir.write("cert.der", certificate);
    int status = 0;
    std::string out =
        runCommand("openssl x509 -inform DER -noout -modulus -in " + path.string(), &status);
    EXPECT_EQ(status, 0);
    const std::string prefix = "Modulus=";
    // rfind with position 0 matches only at the very start of the output.
    EXPECT_EQ(out.rfind(prefix, 0), 0u) << out;
    out.erase(0, prefix.size());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class PublicKeyBlobSizes : public ::testing::TestWithParam<int> {};

TEST_P(PublicKeyBlobSizes, HeaderAndModulusMatchTheCertificate) {
    const int bits = GetParam();
    const Bytes certificate = makeCertificate({.bits = bits});
    ContextPtr context = createContext(certificate);
    ASSERT_NE(context, nullptr);

    const Bytes blob = decodeBlob(publicKeyBits(context.get()));
    // For 2048 bits: 20 + 256 = 276 bytes. The assertion also guards the fixed offsets read below.
    ASSERT_EQ(blob.size(), kBlobHeader + static_cast<size_t>(bits) / 8);
    EXPECT_EQ(blob[0], PUBLICKEYBLOB);
    EXPECT_EQ(blob[1], CUR_BLOB_VERSION);
    EXPECT_EQ(blob[2], 0);
    EXPECT_EQ(blob[3], 0);
    EXPECT_EQ(littleEndian32(blob, 4), static_cast<DWORD>(CALG_RSA_KEYX));
    // Compared as characters, because the magic is a little-endian DWORD whose bytes in memory
    // spell this text.
    EXPECT_EQ(std::string(blob.begin() + 8, blob.begin() + 12), "RSA1");
    EXPECT_EQ(littleEndian32(blob, 12), static_cast<DWORD>(bits));
    EXPECT_EQ(littleEndian32(blob, 16), 65537u);
    // The blob's modulus runs the opposite way to openssl's hex, so it is reversed before the
    // comparison.
    EXPECT_EQ(hexUpper(reversed(Bytes(blob.begin() + kBlobHeader, blob.end()))),
              opensslModulus(certificate));
}

// gtest needs unique alphanumeric test names, so the key size is spelled out as in Bits2048.
INSTANTIATE_TEST_SUITE_P(KeySizes, PublicKeyBlobSizes, ::testing::Values(1024, 2048, 4096),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

TEST(PublicKeyBlob, ShortBufferGivesMoreDataAndTheSize) {
    ContextPtr context = createContext(makeCertificate({}));
    ASSERT_NE(context, nullptr);
    const Bytes key = publicKeyBits(context.get());
    Bytes blob(300, 0xEE);
    // One byte less than the 276 a 2048-bit key needs. The vector itself is larger, so a stray
    // write would land in the 0xEE filler and not outside the buffer.
    DWORD size = 275;
    SetLastError(0);
    EXPECT_FALSE(CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, key.data(),
                                   static_cast<DWORD>(key.size()), 0, blob.data(), &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 276u);
    EXPECT_EQ(blob[0], 0xEE) << "nothing is written into a short buffer";
}

// A modulus whose top byte is below 0x80 (a 2047-bit number) still has all its bytes in the
// blob: the bit length counts whole bytes, as the blob's modulus size is bitlen / 8.
TEST(PublicKeyBlob, OddSizedModulusKeepsEveryByte) {
    // With 0x7F on top the INTEGER needs no sign octet. The expected bit length is 256 * 8 = 2048,
    // not 2047, and the top byte ends up last in the blob.
    Bytes modulus(256, 0x11);
    modulus[0] = 0x7F;
    const Bytes der = tlv(0x30, concat({tlv(0x02, modulus), tlv(0x02, {0x03})}));
    const Bytes blob = decodeBlob(der);
    ASSERT_EQ(blob.size(), kBlobHeader + 256);
    EXPECT_EQ(littleEndian32(blob, 12), 2048u);
    EXPECT_EQ(littleEndian32(blob, 16), 3u);
    EXPECT_EQ(blob.back(), 0x7F);
}

// One rejected call and its error. The error is a LONG because the table mixes positive ERROR_
// codes with negative HRESULT values; the DER is held by value, so entries can be built from
// temporaries.
struct Refusal {
    const char* name;
    DWORD encoding;
    LPCSTR structType;
    Bytes der;
    LONG error;
};

// 1024 bits: the 00 keeps C1, whose top bit is set, from reading as negative, and 1 + 127 value
// octets follow it. It must stay above kGoodKey, which is initialised from it.
const Bytes kModulus = tlv(0x02, concat({{0x00, 0xC1}, Bytes(127, 0x5A)}));
const Bytes kGoodKey = tlv(0x30, concat({kModulus, tlv(0x02, {0x01, 0x00, 0x01})}));

// Builds inputs that mostly differ from kGoodKey in one respect, so each error can be traced to a
// single cause.
std::vector<Refusal> refusals() {
    Bytes truncated = kGoodKey;
    truncated.pop_back();
    // 80 01 has its top bit set and no 00 in front, so it is a negative number. 01 00 00 00 01 is
    // a well-formed INTEGER of 33 bits, too wide for the blob's 32-bit exponent field, and
    // therefore gets CRYPT_E_ASN1_LARGE instead of the tag error.
    return {
        {"other struct type", X509_ASN_ENCODING, reinterpret_cast<LPCSTR>(ULONG_PTR{1}), kGoodKey,
         ERROR_FILE_NOT_FOUND},
        {"not X.509 encoding", PKCS_7_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, kGoodKey, E_INVALIDARG},
        {"garbage",
         X509_ASN_ENCODING,
         RSA_CSP_PUBLICKEYBLOB,
         {0x13, 0x37, 0xBE, 0xEF},
         CRYPT_E_ASN1_BADTAG},
        {"empty", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, {}, CRYPT_E_ASN1_BADTAG},
        {"truncated", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, truncated, CRYPT_E_ASN1_BADTAG},
        {"trailing byte", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, concat({kGoodKey, {0x00}}),
         CRYPT_E_ASN1_BADTAG},
        {"three numbers", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB,
         tlv(0x30, concat({kModulus, tlv(0x02, {0x03}), tlv(0x02, {0x03})})), CRYPT_E_ASN1_BADTAG},
        {"negative modulus", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB,
         tlv(0x30, concat({tlv(0x02, {0x80, 0x01}), tlv(0x02, {0x03})})), CRYPT_E_ASN1_BADTAG},
        {"exponent not an integer", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB,
         tlv(0x30, concat({kModulus, tlv(0x04, {0x03})})), CRYPT_E_ASN1_BADTAG},
        {"exponent over 32 bits", X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB,
         tlv(0x30, concat({kModulus, tlv(0x02, {0x01, 0x00, 0x00, 0x00, 0x01})})),
         CRYPT_E_ASN1_LARGE},
    };
}

TEST(PublicKeyBlob, RefusesWhatItCannotDecode) {
    for (const Refusal& r : refusals()) {
        SCOPED_TRACE(r.name);
        DWORD size = 0;
        SetLastError(0);
        // A size query is enough: bad input is refused even when no buffer is given.
        EXPECT_FALSE(CryptDecodeObject(r.encoding, r.structType, r.der.data(),
                                       static_cast<DWORD>(r.der.size()), 0, nullptr, &size));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(r.error));
    }
}

TEST(PublicKeyBlob, ExponentOfExactly32BitsIsKept) {
    // Five octets, but the first is only the sign octet, so the value still fits in 32 bits. The
    // limit applies to the value and not to the encoded length.
    const Bytes der = tlv(0x30, concat({kModulus, tlv(0x02, {0x00, 0xFF, 0xFF, 0xFF, 0xFF})}));
    const Bytes blob = decodeBlob(der);
    ASSERT_EQ(blob.size(), kBlobHeader + 128);
    EXPECT_EQ(littleEndian32(blob, 16), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace crypt_test
