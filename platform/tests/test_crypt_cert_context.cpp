// CertCreateCertificateContext: the CERT_CONTEXT fields callers read, and what it refuses.
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "test_crypt_support.h"

namespace crypt_test {
namespace {

// Decodes generated certificates into contexts and compares each field with the settings given to
// makeCertificate, with literal octets or with what the openssl command extracts. Small helpers
// turn the blobs into values that can be compared. The refusal tests clear the last error before
// the call, then expect a null context and one exact code, so a stale error cannot pass for the
// right one. The later tests cover repeated decoding of the same certificates and the freeing of
// null. X.509 numbers versions from zero, hence 2 for v3.
constexpr DWORD kCertV3 = 2;

// Copies the octets in the order the context stores them, so integer expectations are written
// least significant octet first.
Bytes bytesOf(const CRYPT_INTEGER_BLOB& blob) {
    return Bytes(blob.pbData, blob.pbData + blob.cbData);
}

// Parses the blob with OpenSSL and renders it in the one-line form, such as "/CN=Vaultix Root".
std::string nameText(const CERT_NAME_BLOB& blob) {
    const unsigned char* p = blob.pbData;
    X509_NAME* name = d2i_X509_NAME(nullptr, &p, static_cast<long>(blob.cbData));
    EXPECT_NE(name, nullptr);
    // d2i_X509_NAME moves p past what it consumed, so p short of the end would mean extra bytes
    // after the name.
    EXPECT_EQ(p, blob.pbData + blob.cbData) << "the blob is exactly one name";
    char text[256] = {};
    X509_NAME_oneline(name, text, sizeof text);
    X509_NAME_free(name);
    return text;
}

// The RSAPublicKey DER of a certificate's key, as the openssl command extracts it.
Bytes opensslRsaPublicKey(const Bytes& certificate) {
    vxtest::TempDir dir;
    const auto cert = dir.write("cert.der", certificate);
    const auto key = cert.parent_path() / "key.der";
    int status = 0;
    // The first command prints the key as a SubjectPublicKeyInfo; the second strips that wrapper
    // down to the bare RSAPublicKey, which is what the context's PublicKey bits hold. If the first
    // fails, the second has no key to read and the status shows it.
    runCommand("openssl x509 -inform DER -in " + cert.string() +
                   " -noout -pubkey | openssl rsa -pubin -RSAPublicKey_out -outform DER -out " +
                   key.string() + " 2>/dev/null",
               &status);
    EXPECT_EQ(status, 0);
    return readFile(key);
}

TEST(CertContext, HoldsACopyOfTheEncodingAndTheDecodedFields) {
    // The two dates lie on either side of 2050, where X.509 switches from UTCTime to
    // GeneralizedTime, so one certificate exercises both time parsers.
    const Bytes der = makeCertificate({.commonName = "Vaultix Root",
                                       .serialHex = "0102030405",
                                       .notBefore = "20240102030405Z",
                                       .notAfter = "20510630235959Z",
                                       .caConstraint = true});
    ContextPtr context = createContext(der);
    ASSERT_NE(context, nullptr);

    EXPECT_EQ(context->dwCertEncodingType, static_cast<DWORD>(X509_ASN_ENCODING));
    EXPECT_EQ(context->hCertStore, nullptr);
    ASSERT_EQ(context->cbCertEncoded, der.size());
    // The context must own its bytes: the caller may release der while the context lives on.
    EXPECT_NE(context->pbCertEncoded, der.data());
    EXPECT_EQ(std::memcmp(context->pbCertEncoded, der.data(), der.size()), 0);

    const CERT_INFO& info = *context->pCertInfo;
    EXPECT_EQ(info.dwVersion, kCertV3);
    // The serial 01 02 03 04 05 comes out reversed.
    EXPECT_EQ(bytesOf(info.SerialNumber), (Bytes{0x05, 0x04, 0x03, 0x02, 0x01}));
    EXPECT_STREQ(info.SignatureAlgorithm.pszObjId, "1.2.840.113549.1.1.11");
    EXPECT_EQ(nameText(info.Issuer), "/CN=Vaultix Root");
    EXPECT_EQ(nameText(info.Subject), "/CN=Vaultix Root");
    // Ticks are 100 ns units since 1601. 2024-01-02 03:04:05 is 1704164645 s after 1970; adding
    // the 11644473600 s between 1601 and 1970 gives 13348638245 s, times 10^7.
    EXPECT_EQ(ticksOf(info.NotBefore), 133486382450000000u);  // UTCTime
    EXPECT_EQ(ticksOf(info.NotAfter), 142162559990000000u);   // GeneralizedTime

    const CERT_PUBLIC_KEY_INFO& key = info.SubjectPublicKeyInfo;
    EXPECT_STREQ(key.Algorithm.pszObjId, "1.2.840.113549.1.1.1");
    // Parameters keep their full encoding, tag and length included: 05 00 is an ASN.1 NULL.
    EXPECT_EQ(bytesOf(key.Algorithm.Parameters), (Bytes{0x05, 0x00}));
    EXPECT_EQ(key.PublicKey.cUnusedBits, 0u);
    EXPECT_EQ(Bytes(key.PublicKey.pbData, key.PublicKey.pbData + key.PublicKey.cbData),
              opensslRsaPublicKey(der));

    // Has to stop the test on a mismatch, since rgExtension[0] is read next.
    ASSERT_EQ(info.cExtension, 1u);
    EXPECT_STREQ(info.rgExtension[0].pszObjId, "2.5.29.19");
    EXPECT_TRUE(info.rgExtension[0].fCritical);
    // The content of the extension's OCTET STRING without its own header: a SEQUENCE holding
    // BOOLEAN TRUE, the CA flag.
    EXPECT_EQ(bytesOf(info.rgExtension[0].Value), (Bytes{0x30, 0x03, 0x01, 0x01, 0xFF}));
}

// Windows keeps the INTEGER's value octets reversed, sign octet included.
TEST(CertContext, SerialNumberIsLittleEndian) {
    // 7F00 has its top bit clear and gains nothing. 80AA would read as negative, so DER puts a 00
    // in front, which ends up last after the reversal. The long serial loses its leading 00,
    // because an INTEGER is encoded minimally: 17 octets in, 16 out.
    const struct {
        const char* hex;
        Bytes expected;
    } cases[] = {
        {"01", {0x01}},
        {"7F00", {0x00, 0x7F}},
        {"80AA", {0xAA, 0x80, 0x00}},
        {"00112233445566778899AABBCCDDEEFF01",
         {0x01, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22,
          0x11}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        ContextPtr context = createContext(makeCertificate({.serialHex = c.hex}));
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(bytesOf(context->pCertInfo->SerialNumber), c.expected);
    }
}

// As on Windows, the certificate part of the encoding type must be X.509; a message encoding
// beside it is fine, PKCS #7 alone is not.
TEST(CertContext, NeedsTheX509Encoding) {
    const Bytes der = makeCertificate({});
    const DWORD size = static_cast<DWORD>(der.size());
    // The two encodings occupy different halves of the DWORD, so they can be combined with OR.
    ContextPtr both(
        CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der.data(), size));
    EXPECT_NE(both, nullptr);
    SetLastError(0);
    EXPECT_EQ(CertCreateCertificateContext(PKCS_7_ASN_ENCODING, der.data(), size), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
}

// Separates two kinds of refusal: arguments unusable before any parsing (no data, null pointer, no
// X.509 encoding) give E_INVALIDARG, while bytes that do not parse as a certificate give
// CRYPT_E_ASN1_BADTAG.
TEST(CertContext, RefusesMalformedInput) {
    const Bytes der = makeCertificate({});
    // The entries point into der, which must outlive the table. "garbage" is 17 characters without
    // its terminator, and "truncated" lacks the one last byte that the outer length still
    // promises.
    const struct {
        const char* name;
        DWORD encoding;
        const BYTE* data;
        size_t size;
        LONG error;
    } cases[] = {
        {"garbage", X509_ASN_ENCODING, reinterpret_cast<const BYTE*>("not a certificate"), 17,
         CRYPT_E_ASN1_BADTAG},
        {"truncated", X509_ASN_ENCODING, der.data(), der.size() - 1, CRYPT_E_ASN1_BADTAG},
        {"only the header", X509_ASN_ENCODING, der.data(), 4, CRYPT_E_ASN1_BADTAG},
        {"empty", X509_ASN_ENCODING, der.data(), 0, E_INVALIDARG},
        {"null bytes", X509_ASN_ENCODING, nullptr, der.size(), E_INVALIDARG},
        {"no encoding", 0, der.data(), der.size(), E_INVALIDARG},
        {"unknown encoding", 0x2, der.data(), der.size(), E_INVALIDARG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(CertCreateCertificateContext(c.encoding, c.data, static_cast<DWORD>(c.size)),
                  nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
    }
}

TEST(CertContext, RefusesBytesAfterTheCertificate) {
    Bytes der = makeCertificate({});
    // The outer length does not cover this byte. The input must be exactly one certificate, not
    // merely begin with one.
    der.push_back(0x00);
    SetLastError(0);
    EXPECT_EQ(
        CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_ASN1_BADTAG));
}

// Recently decoded certificates are shared between contexts: each context must still show the
// certificate it was made from, past the point where older ones are dropped, and a prefix of a
// known certificate stays malformed.
TEST(CertContext, RepeatedCertificatesKeepTheirOwnFields) {
    std::vector<Bytes> ders;
    for (int i = 0; i < 12; ++i) {
        char serial[8];
        // Serials run from 0100 to 010B. The leading 01 keeps the second octet even when i is 0,
        // so i = 10 gives 010A, expected below as {0A, 01}.
        std::snprintf(serial, sizeof serial, "01%02X", i);
        ders.push_back(makeCertificate({.serialHex = serial}));
    }
    // Each round visits all twelve before repeating one, so eleven other certificates come between
    // two requests for the same one.
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < ders.size(); ++i) {
            ContextPtr context = createContext(ders[i]);
            ASSERT_NE(context, nullptr);
            EXPECT_EQ(
                Bytes(context->pbCertEncoded, context->pbCertEncoded + context->cbCertEncoded),
                ders[i]);
            EXPECT_EQ(bytesOf(context->pCertInfo->SerialNumber), (Bytes{(BYTE)i, 0x01}));
        }
    }
    // Keeps the full certificate decoded and in use while its prefix is tried, so a match on the
    // leading bytes alone would be caught.
    ContextPtr whole = createContext(ders[0]);
    EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, ders[0].data(),
                                           static_cast<DWORD>(ders[0].size() - 1)),
              nullptr);
}

TEST(CertContext, FreeingNullSucceeds) {
    EXPECT_TRUE(CertFreeCertificateContext(nullptr));
}

}  // namespace
}  // namespace crypt_test
