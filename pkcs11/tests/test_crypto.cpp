// Signatures and decryptions through the module, each checked by OpenSSL with the
// certificate's public key; the refusals for keys, lengths and paddings.
#include <openssl/rsa.h>

#include "module_fixture.h"

namespace p11test {
namespace {

// A private key and its certificate share an id, so one constant finds both halves of the pair.
constexpr uint8_t kSignKey = 0x45;
constexpr uint8_t kDecryptKey = 0x46;

// One row drives both sides: the mechanism and its parameters go to the module, while md, salt and
// the padding implied by pssHash go to OpenSSL.
struct SignCase {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    CK_MECHANISM_TYPE pssHash;  // 0: no PSS parameters
    CK_RSA_PKCS_MGF_TYPE mgf;
    // Salt length in bytes, which OpenSSL is told to expect as well.
    CK_ULONG salt;
    const char* md;       // the hash OpenSSL checks with (null: a DigestInfo or raw block)
    const char* preHash;  // the caller hashes first (RSA_PKCS_PSS, RSA_PKCS with DigestInfo)
    bool multiPart;
};

// Salts must fit the 1024-bit key: PSS needs hash + salt + 2 bytes within 128, so SHA-512 leaves
// at most 128 - 64 - 2 = 62. That is why its row has 32 and not a salt as long as the hash. The
// rows with multiPart set have no preHash, so they feed the message itself in pieces.
const SignCase kSignCases[] = {
    {"RsaPkcsDigestInfo", CKM_RSA_PKCS, 0, 0, 0, nullptr, "SHA256", false},
    {"Sha1RsaPkcs", CKM_SHA1_RSA_PKCS, 0, 0, 0, "SHA1", nullptr, false},
    {"Sha224RsaPkcs", CKM_SHA224_RSA_PKCS, 0, 0, 0, "SHA224", nullptr, true},
    {"Sha256RsaPkcs", CKM_SHA256_RSA_PKCS, 0, 0, 0, "SHA256", nullptr, false},
    {"Sha256RsaPkcsParts", CKM_SHA256_RSA_PKCS, 0, 0, 0, "SHA256", nullptr, true},
    {"Sha384RsaPkcs", CKM_SHA384_RSA_PKCS, 0, 0, 0, "SHA384", nullptr, false},
    {"Sha512RsaPkcs", CKM_SHA512_RSA_PKCS, 0, 0, 0, "SHA512", nullptr, true},
    {"RsaPss", CKM_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32, "SHA256", "SHA256", false},
    {"Sha1RsaPss", CKM_SHA1_RSA_PKCS_PSS, CKM_SHA_1, CKG_MGF1_SHA1, 20, "SHA1", nullptr, false},
    {"Sha256RsaPssParts", CKM_SHA256_RSA_PKCS_PSS, CKM_SHA256, CKG_MGF1_SHA256, 32, "SHA256",
     nullptr, true},
    {"Sha384RsaPssSaltZero", CKM_SHA384_RSA_PKCS_PSS, CKM_SHA384, CKG_MGF1_SHA384, 0, "SHA384",
     nullptr, false},
    {"Sha512RsaPss", CKM_SHA512_RSA_PKCS_PSS, CKM_SHA512, CKG_MGF1_SHA512, 32, "SHA512", nullptr,
     false},
};

// WithParamInterface adds GetParam to a fixture that already derives from Test, so each row gets a
// new card and a newly initialised module.
class SignTest : public ModuleTest, public ::testing::WithParamInterface<SignCase> {};

TEST_P(SignTest, OpenSslVerifiesWithTheCertificate) {
    const SignCase& c = GetParam();
    CK_SESSION_HANDLE s = open();
    login(s);
    const CK_OBJECT_HANDLE key = privateKey(s, kSignKey);
    Pkey pub = certificateKey(certificate(s, kSignKey));
    ASSERT_TRUE(pub);
    const Bytes message = text("the message the card signs");
    // The mechanism holds only a pointer to these parameters, so they live in the test's scope
    // until signing is done.
    CK_RSA_PKCS_PSS_PARAMS pss{c.pssHash, c.mgf, c.salt};
    CK_MECHANISM mech{c.mechanism, nullptr, 0};
    // Mechanisms without PSS keep a null parameter of length 0.
    if (c.pssHash) mech = {c.mechanism, &pss, sizeof pss};

    Bytes input = message;
    if (c.preHash) input = digest(c.preHash, message);
    if (c.mechanism == CKM_RSA_PKCS) {  // the caller's DigestInfo for SHA-256
        // This 19-byte prefix plus the 32-byte hash gives 51 bytes, well under the 117 that PKCS
        // #1 v1.5 padding leaves in a 128-byte block. CKM_RSA_PKCS signs what it is given and adds
        // no such prefix.
        Bytes info = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        info.insert(info.end(), input.begin(), input.end());
        input = info;
    }
    Bytes signature;
    if (c.multiPart) {
        ASSERT_EQ(f->C_SignInit(s, &mech, key), CKR_OK);
        // Pieces of five bytes: the 26-byte message goes in as five full parts and a last one of a
        // single byte, where min stops at the end.
        for (size_t i = 0; i < input.size(); i += 5) {
            Bytes part(input.begin() + i, input.begin() + std::min(input.size(), i + 5));
            ASSERT_EQ(f->C_SignUpdate(s, part.data(), part.size()), CKR_OK);
        }
        // A null buffer asks for the size and must not finish the operation, or the calls below
        // would fail.
        CK_ULONG len = 0;
        ASSERT_EQ(f->C_SignFinal(s, nullptr, &len), CKR_OK);
        signature.assign(len, 0);
        len = 1;  // too small: the operation goes on
        ASSERT_EQ(f->C_SignFinal(s, signature.data(), &len), CKR_BUFFER_TOO_SMALL);
        // len is not set again here: the refused call must have replaced the 1 with the size
        // needed for this call to succeed.
        ASSERT_EQ(f->C_SignFinal(s, signature.data(), &len), CKR_OK);
    } else {
        ASSERT_EQ(sign(s, key, mech, input, signature), CKR_OK);
    }
    // An RSA signature is as long as the modulus: 1024 bits, 128 bytes.
    ASSERT_EQ(signature.size(), 128u);
    const int padding = c.pssHash ? RSA_PKCS1_PSS_PADDING : RSA_PKCS1_PADDING;
    // OpenSSL gets the message's digest, computed independently of the module. Without md it
    // compares the block recovered from the signature with the DigestInfo itself.
    const Bytes tbs = c.md ? digest(c.md, message) : input;
    EXPECT_TRUE(verify(pub.get(), padding, c.md, static_cast<int>(c.salt), tbs, signature));
}

// The row names become part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Mechanisms, SignTest, ::testing::ValuesIn(kSignCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, RawSignatureIsThePrivateKeyOperation) {
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, kSignKey));
    // The leading zero byte keeps the block's value below the 1024-bit modulus, as a raw RSA
    // operation requires. The two nonzero bytes, near either end, would show a block that was
    // shifted or reversed.
    Bytes block(128, 0x00);
    block[1] = 0x42;
    block[127] = 0x17;
    Bytes signature;
    ASSERT_EQ(sign(s, privateKey(s, kSignKey), {CKM_RSA_X_509, nullptr, 0}, block, signature),
              CKR_OK);
    // Without padding, OpenSSL applies the public key and compares all 128 bytes with the block.
    EXPECT_TRUE(verify(pub.get(), RSA_NO_PADDING, nullptr, 0, block, signature));
}

// md and hash name the same algorithm, one for OpenSSL and one for the module. encrypt uses md for
// both OAEP and MGF1, so mgf has to agree with it.
struct DecryptCase {
    const char* name;
    CK_MECHANISM_TYPE mechanism;
    int padding;
    const char* md;
    // 0 means that the mechanism takes no OAEP parameters.
    CK_MECHANISM_TYPE hash;
    CK_RSA_PKCS_MGF_TYPE mgf;
    const char* label;
};

// OAEP uses up two hashes and 2 bytes, so SHA-384 leaves 128 - 2 * 48 - 2 = 30 bytes for the
// message. SHA-512 would need 130 bytes of overhead and cannot work with this key size.
const DecryptCase kDecryptCases[] = {
    {"RsaPkcs", CKM_RSA_PKCS, RSA_PKCS1_PADDING, nullptr, 0, 0, ""},
    {"OaepSha1", CKM_RSA_PKCS_OAEP, RSA_PKCS1_OAEP_PADDING, "SHA1", CKM_SHA_1, CKG_MGF1_SHA1, ""},
    {"OaepSha256", CKM_RSA_PKCS_OAEP, RSA_PKCS1_OAEP_PADDING, "SHA256", CKM_SHA256, CKG_MGF1_SHA256,
     ""},
    {"OaepSha256Label", CKM_RSA_PKCS_OAEP, RSA_PKCS1_OAEP_PADDING, "SHA256", CKM_SHA256,
     CKG_MGF1_SHA256, "a label"},
    {"OaepSha384", CKM_RSA_PKCS_OAEP, RSA_PKCS1_OAEP_PADDING, "SHA384", CKM_SHA384, CKG_MGF1_SHA384,
     ""},
};

class DecryptTest : public ModuleTest, public ::testing::WithParamInterface<DecryptCase> {};

TEST_P(DecryptTest, GivesBackWhatOpenSslEncrypted) {
    const DecryptCase& c = GetParam();
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, kDecryptKey));
    const Bytes message = text("session key, 24 bytes..");
    // Kept in a variable because the OAEP parameters point into it until the decryption is over.
    const Bytes label = text(c.label);
    const Bytes cryptogram = encrypt(pub.get(), c.padding, c.md, label, message);
    // encrypt returns no bytes on failure, so this stops a setup error from looking like a fault
    // of the module.
    ASSERT_EQ(cryptogram.size(), 128u);
    CK_RSA_PKCS_OAEP_PARAMS oaep{c.hash, c.mgf, CKZ_DATA_SPECIFIED,
                                 const_cast<uint8_t*>(label.data()), label.size()};
    CK_MECHANISM mech{c.mechanism, nullptr, 0};
    if (c.hash) mech = {c.mechanism, &oaep, sizeof oaep};
    Bytes plain;
    ASSERT_EQ(decrypt(s, privateKey(s, kDecryptKey), mech, cryptogram, plain), CKR_OK);
    EXPECT_EQ(plain, message);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, DecryptTest, ::testing::ValuesIn(kDecryptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModuleTest, ShortBufferKeepsTheDecryptedMessageForTheNextCall) {
    CK_SESSION_HANDLE s = open();
    login(s);
    Pkey pub = certificateKey(certificate(s, kDecryptKey));
    const Bytes message = text("secret");
    Bytes cryptogram = encrypt(pub.get(), RSA_PKCS1_PADDING, nullptr, {}, message);
    CK_MECHANISM mech{CKM_RSA_PKCS, nullptr, 0};
    ASSERT_EQ(f->C_DecryptInit(s, &mech, privateKey(s, kDecryptKey)), CKR_OK);
    // Two bytes cannot hold the six of "secret", which forces the short-buffer answer.
    Bytes out(2);
    CK_ULONG len = out.size();
    ASSERT_EQ(f->C_Decrypt(s, cryptogram.data(), cryptogram.size(), out.data(), &len),
              CKR_BUFFER_TOO_SMALL);
    // The refusal reports the exact message length, not the modulus size.
    ASSERT_EQ(len, message.size());
    // Taken after the first C_Decrypt, so any later command to the card would raise the count.
    const size_t commands = card->counts().commands;
    out.resize(len);
    ASSERT_EQ(f->C_Decrypt(s, cryptogram.data(), cryptogram.size(), out.data(), &len), CKR_OK);
    EXPECT_EQ(out, message);
    EXPECT_EQ(card->counts().commands, commands);  // no second card operation
}

// Each refusal with its code; the operation is then over.
TEST_F(ModuleTest, RefusesKeysLengthsAndPaddingsWithTheirCodes) {
    CK_SESSION_HANDLE s = open();
    login(s);
    const CK_OBJECT_HANDLE signKey = privateKey(s, kSignKey);
    const CK_OBJECT_HANDLE decryptKey = privateKey(s, kDecryptKey);
    CK_MECHANISM pkcs{CKM_RSA_PKCS, nullptr, 0};
    CK_MECHANISM sha{CKM_SHA256_RSA_PKCS, nullptr, 0};
    CK_MECHANISM oaep{CKM_RSA_PKCS_OAEP, nullptr, 0};
    CK_MECHANISM unknown{CKM_DSA, nullptr, 0};
    // A refused Init must leave no operation active; otherwise the next Init on this session would
    // answer CKR_OPERATION_ACTIVE instead of the code expected.
    EXPECT_EQ(f->C_SignInit(s, &sha, decryptKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
    EXPECT_EQ(f->C_DecryptInit(s, &pkcs, signKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
    EXPECT_EQ(f->C_SignInit(s, &unknown, signKey), CKR_MECHANISM_INVALID);
    // A mechanism that hashes and signs is known to the module but has no meaning for decryption.
    EXPECT_EQ(f->C_DecryptInit(s, &sha, decryptKey), CKR_MECHANISM_INVALID);
    // OAEP cannot run without its parameters, and this mechanism carries none.
    EXPECT_EQ(f->C_DecryptInit(s, &oaep, decryptKey), CKR_MECHANISM_PARAM_INVALID);
    // Consistent in themselves, but SHA-1 contradicts the SHA-256 that the mechanism fixes.
    CK_RSA_PKCS_PSS_PARAMS wrongHash{CKM_SHA_1, CKG_MGF1_SHA1, 20};
    CK_MECHANISM pss{CKM_SHA256_RSA_PKCS_PSS, &wrongHash, sizeof wrongHash};
    EXPECT_EQ(f->C_SignInit(s, &pss, signKey), CKR_MECHANISM_PARAM_INVALID);
    // at throws when no certificate is found, which fails the test. The handle is valid but names
    // an object that is not a key.
    const CK_OBJECT_HANDLE cert = findObjects(s, CKO_CERTIFICATE, Bytes{kSignKey}).at(0);
    EXPECT_EQ(f->C_SignInit(s, &pkcs, cert), CKR_KEY_HANDLE_INVALID);

    Bytes signature;
    // PKCS #1 v1.5 padding takes at least 11 bytes, so 128 - 11 = 117 is the longest input and 118
    // is one too many.
    EXPECT_EQ(sign(s, signKey, pkcs, Bytes(118, 0x01), signature), CKR_DATA_LEN_RANGE);
    CK_ULONG len = 128;
    // The failed C_Sign ended its operation, so there is none left to continue.
    EXPECT_EQ(f->C_Sign(s, nullptr, 0, signature.data(), &len), CKR_OPERATION_NOT_INITIALIZED);

    Pkey pub = certificateKey(certificate(s, kDecryptKey));
    Bytes plain;
    // A cryptogram must be exactly as long as the modulus; 127 is one byte short.
    EXPECT_EQ(decrypt(s, decryptKey, pkcs, Bytes(127, 0x01), plain), CKR_ENCRYPTED_DATA_LEN_RANGE);
    const Bytes oaepCryptogram =
        encrypt(pub.get(), RSA_PKCS1_OAEP_PADDING, "SHA256", {}, text("message"));
    // The length is right, so the refusal comes from the padding found after the private key
    // operation. The reverse mix, PKCS #1 read as OAEP, is tried below.
    EXPECT_EQ(decrypt(s, decryptKey, pkcs, oaepCryptogram, plain), CKR_ENCRYPTED_DATA_INVALID);
    EXPECT_TRUE(plain.empty());
    const Bytes pkcsCryptogram = encrypt(pub.get(), RSA_PKCS1_PADDING, nullptr, {}, text("m"));
    CK_RSA_PKCS_OAEP_PARAMS params{CKM_SHA256, CKG_MGF1_SHA256, CKZ_DATA_SPECIFIED, nullptr, 0};
    EXPECT_EQ(
        decrypt(s, decryptKey, {CKM_RSA_PKCS_OAEP, &params, sizeof params}, pkcsCryptogram, plain),
        CKR_ENCRYPTED_DATA_INVALID);

    CK_OBJECT_CLASS cls = CKO_DATA;
    CK_ATTRIBUTE t{CKA_CLASS, &cls, sizeof cls};
    CK_OBJECT_HANDLE created = 0;
    // Objects can be neither created nor destroyed through the module; signKey is still needed
    // after this.
    EXPECT_EQ(f->C_CreateObject(s, &t, 1, &created), CKR_FUNCTION_NOT_SUPPORTED);
    EXPECT_EQ(f->C_DestroyObject(s, signKey), CKR_FUNCTION_NOT_SUPPORTED);

    // Comes last because the checks above need the login. The handle found while logged in must
    // now give the login error.
    ASSERT_EQ(f->C_Logout(s), CKR_OK);
    EXPECT_EQ(f->C_SignInit(s, &sha, signKey), CKR_USER_NOT_LOGGED_IN);
}

}  // namespace
}  // namespace p11test
