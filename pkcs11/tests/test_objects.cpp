// The token's objects and the attribute protocol; the token read once per insertion, and a
// change written meanwhile seen by the next session.
#include <algorithm>
#include <cstring>

#include "module_fixture.h"
#include "simcard/personalize.h"

namespace p11test {
namespace {

// Exercises object search and attribute reads through the module's function list: before and after
// login, with templates whose entries partly fail, and against the commands the card receives. The
// small helpers turn raw attribute bytes into a number or a flag and give 0 or false for an
// unexpected length. The last test tells a fresh read of the certificates from content the module
// already holds by walking the recorded APDUs, so it depends on when the counts are reset and when
// sessions close.
CK_ULONG ulongOf(const Bytes& b) {
    CK_ULONG v = 0;
    if (b.size() == sizeof v) std::memcpy(&v, b.data(), sizeof v);
    return v;
}

// True proves a one-byte CK_TRUE; false also covers an empty or longer value.
bool flagOf(const Bytes& b) {
    return b.size() == 1 && b[0] == CK_TRUE;
}

TEST_F(ModuleTest, CertificatesAreReadableBeforeLoginAndKeysAfter) {
    CK_SESSION_HANDLE s = open();
    const auto certs = findObjects(s, CKO_CERTIFICATE);
    ASSERT_EQ(certs.size(), 3u);
    EXPECT_TRUE(findObjects(s, CKO_PRIVATE_KEY).empty());
    EXPECT_EQ(findObjects(s, CKO_PUBLIC_KEY).size(), 2u);
    int authorities = 0;
    for (auto h : certs) {
        const Bytes der = attribute(s, h, CKA_VALUE);
        ASSERT_TRUE(certificateKey(der)) << "CKA_VALUE is a certificate";
        EXPECT_FALSE(attribute(s, h, CKA_SUBJECT).empty());
        EXPECT_FALSE(attribute(s, h, CKA_ISSUER).empty());
        EXPECT_EQ(attribute(s, h, CKA_SERIAL_NUMBER).at(0), 0x02);  // a DER INTEGER
        EXPECT_EQ(ulongOf(attribute(s, h, CKA_CERTIFICATE_TYPE)), CKC_X_509);
        // Category 2 is an authority in PKCS #11; just one of the three certificates is the CA's.
        if (ulongOf(attribute(s, h, CKA_CERTIFICATE_CATEGORY)) == 2) ++authorities;
    }
    EXPECT_EQ(authorities, 1);

    login(s);
    for (uint8_t id : {0x45, 0x46}) {
        const CK_OBJECT_HANDLE key = privateKey(s, id);
        EXPECT_TRUE(flagOf(attribute(s, key, CKA_SENSITIVE)));
        EXPECT_FALSE(flagOf(attribute(s, key, CKA_EXTRACTABLE)));
        EXPECT_FALSE(flagOf(attribute(s, key, CKA_ALWAYS_AUTHENTICATE)));
        EXPECT_TRUE(flagOf(attribute(s, key, CKA_PRIVATE)));
        // The two keys split the work: 0x45 signs and does not decrypt, 0x46 the reverse.
        // Comparing the flag with the id checks both directions.
        EXPECT_EQ(flagOf(attribute(s, key, CKA_SIGN)), id == 0x45);
        EXPECT_EQ(flagOf(attribute(s, key, CKA_DECRYPT)), id == 0x46);
        const auto pubs = findObjects(s, CKO_PUBLIC_KEY, Bytes{id});
        ASSERT_EQ(pubs.size(), 1u);
        // CKA_ID ties the pair together, and the equal modulus proves that the two objects are
        // halves of one key.
        EXPECT_EQ(attribute(s, pubs[0], CKA_MODULUS), attribute(s, key, CKA_MODULUS));
        EXPECT_EQ(ulongOf(attribute(s, pubs[0], CKA_MODULUS_BITS)), 1024u);
        EXPECT_EQ(attribute(s, pubs[0], CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
    }
}

TEST_F(ModuleTest, AttributeProtocolFillsEveryEntryOfTheTemplate) {
    CK_SESSION_HANDLE s = open();
    login(s);
    const CK_OBJECT_HANDLE key = privateKey(s, 0x45);
    const CK_OBJECT_HANDLE cert = findObjects(s, CKO_CERTIFICATE, Bytes{0x45}).at(0);

    // Size query, then a buffer one byte short, then the value.
    CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
    // A null pValue asks for the length alone, which then sizes the buffer.
    ASSERT_EQ(f->C_GetAttributeValue(s, cert, &value, 1), CKR_OK);
    Bytes der(value.ulValueLen);
    // The failed call overwrites ulValueLen with CK_UNAVAILABLE_INFORMATION, not the size needed,
    // so a caller must keep the length from the query.
    value = {CKA_VALUE, der.data(), der.size() - 1};
    EXPECT_EQ(f->C_GetAttributeValue(s, cert, &value, 1), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(value.ulValueLen, CK_UNAVAILABLE_INFORMATION);

    // One template with a good entry, a sensitive one, an unknown one and another good one:
    // the good ones are filled whatever the code.
    uint8_t label[64], exponent[512], unknown[8], id[8];
    // 0x8000ABCD has the top bit set, the range PKCS #11 leaves to vendors.
    CK_ATTRIBUTE t[] = {{CKA_LABEL, label, sizeof label},
                        {CKA_PRIVATE_EXPONENT, exponent, sizeof exponent},
                        {0x8000ABCDul, unknown, sizeof unknown},
                        {CKA_ID, id, sizeof id}};
    // Two entries fail for different reasons and either code may be reported, so both are
    // accepted.
    const CK_RV rv = f->C_GetAttributeValue(s, key, t, 4);
    EXPECT_TRUE(rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID) << rv;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(label), t[0].ulValueLen), "Signature key");
    EXPECT_EQ(t[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(t[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    ASSERT_EQ(t[3].ulValueLen, 1u);
    EXPECT_EQ(id[0], 0x45);

    CK_ATTRIBUTE sensitive{CKA_PRIME_1, nullptr, 0};
    EXPECT_EQ(f->C_GetAttributeValue(s, key, &sensitive, 1), CKR_ATTRIBUTE_SENSITIVE);
    EXPECT_EQ(sensitive.ulValueLen, CK_UNAVAILABLE_INFORMATION);
    ASSERT_EQ(f->C_Logout(s), CKR_OK);
    CK_ATTRIBUTE cls{CKA_CLASS, nullptr, 0};
    // Logout ends the handle of a private object: even its class can no longer be read.
    EXPECT_EQ(f->C_GetAttributeValue(s, key, &cls, 1), CKR_OBJECT_HANDLE_INVALID);
}

// Reads of certificate files (by the identifiers the demo layout gives them, 55xx).
size_t certificateReads(const CountedCard& c) {
    size_t reads = 0;
    // READ BINARY does not name its file here, so the last SELECT decides what a read counts for.
    bool certSelected = false;
    for (const auto& apdu : c.sent()) {
        if (apdu.size() > 6 && apdu[1] == 0xA4) {
            const size_t lc = apdu[4];
            // The last two data bytes are the file identifier. For 00 A4 08 0C 04 50 15 44 04, lc
            // is 4 and the byte at 5 + 4 - 2 = 7 is 0x44, so reads after it are not counted.
            certSelected = lc >= 2 && apdu.size() >= 5 + lc && apdu[5 + lc - 2] == 0x55;
        }
        if (apdu[1] == 0xB0 && certSelected) ++reads;
    }
    return reads;
}

void listCertificates(CK_SESSION_HANDLE s) {
    for (auto h : findObjects(s, CKO_CERTIFICATE))
        EXPECT_FALSE(attribute(s, h, CKA_VALUE).empty());
}

TEST_F(ModuleTest, TokenIsReadOncePerInsertionAndAChangeIsSeenByTheNextSession) {
    CK_SESSION_HANDLE first = open();
    listCertificates(first);
    // A file read in several pieces counts once per piece, hence at least three.
    EXPECT_GE(certificateReads(*card), 3u);
    card->resetCounts();
    CK_SESSION_HANDLE second = open();
    listCertificates(second);
    EXPECT_EQ(card->counts().commands, 0u) << "a second session while the first is open";
    // Both sessions must be closed, so that the next one opened is again the first and the module
    // checks the card for changes.
    ASSERT_EQ(f->C_CloseSession(first), CKR_OK);
    ASSERT_EQ(f->C_CloseSession(second), CKR_OK);

    card->resetCounts();
    CK_SESSION_HANDLE third = open();
    listCertificates(third);
    EXPECT_EQ(certificateReads(*card), 0u);
    EXPECT_LE(card->counts().commands, 6u) << "the directory check";
    ASSERT_EQ(f->C_CloseSession(third), CKR_OK);

    // Another program renames the CA certificate in the CDF (same length, in place).
    Bytes cdf = card->card().snapshot().find(simcard::layout::kCdf)->data;
    // Equal lengths keep the DER length bytes around the label valid.
    const Bytes from = text("CA 1"), to = text("CA 9");
    auto at = std::search(cdf.begin(), cdf.end(), from.begin(), from.end());
    ASSERT_NE(at, cdf.end());
    const size_t offset = static_cast<size_t>(at - cdf.begin());
    const Bytes select = {0x00, 0xA4, 0x08, 0x0C, 0x04, 0x50, 0x15, 0x44, 0x04};
    const Bytes verifyPin = {0x00, 0x20, 0x00, 0x81, 0x04, '1', '2', '3', '4'};
    // P1 and P2 carry the offset, high byte first: 0x0123 would give 01 23. It must stay below
    // 0x8000, since the top bit of P1 means a short file identifier.
    Bytes update = {0x00, 0xD6, static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset),
                    static_cast<uint8_t>(to.size())};
    update.insert(update.end(), to.begin(), to.end());
    // These go to the card directly, past the module. The CDF is selected again after VERIFY, so
    // that UPDATE BINARY acts on it.
    for (const Bytes& apdu : {select, verifyPin, select, update}) {
        const Bytes r = card->card().transmit(apdu);
        ASSERT_EQ(r.at(r.size() - 2), 0x90);
    }
    CK_SESSION_HANDLE fourth = open();
    std::vector<std::string> labels;
    for (auto h : findObjects(fourth, CKO_CERTIFICATE)) {
        const Bytes l = attribute(fourth, h, CKA_LABEL);
        labels.emplace_back(l.begin(), l.end());
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), "CA 9"), labels.end());
}

}  // namespace
}  // namespace p11test
