// The loaders on real OpenSSL-made files: PKCS#12 files of both kinds of encryption and
// certificate files in PEM and DER, good and bad.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/provider.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"
#include "testing/certificates.h"
#include "testing/pkcs12_files.h"
#include "testing/temp_dir.h"
#include "testing/case_names.h"

using namespace vxtest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPassword = "s3cret-pass";
// The value is 0xA0, expected again in the loaded key and in the user certificate's record.
constexpr unsigned kUserUsage = 0x80 | 0x20;  // digitalSignature, keyEncipherment

// Keys, a two-level CA chain and the files made from them, once per program.
struct Material {
    // Members are initialised in the order they are declared, and the later ones use the earlier:
    // keys before certificates, root before sub, sub before the certificates it issues. The
    // constructor body writes files only once all of them exist, so keep this order.
    TempDir dir;
    Pkey rootKey = rsaKey(), subKey = rsaKey(), userKey = rsaKey();
    // The values are common name, CA flag, key usage, serial and padding. Usage 0x06 is
    // keyCertSign (0x04) with cRLSign (0x02). Null issuer and key make this one self-signed.
    Cert root = makeCert(rootKey.get(), {"Test Root", true, 0x06, 1, 0}, nullptr, nullptr);
    Cert sub = makeCert(subKey.get(), {"Test Sub CA", true, 0x06, 2, 0}, root.get(), rootKey.get());
    Cert user =
        makeCert(userKey.get(), {"Test User", false, kUserUsage, 3, 0}, sub.get(), subKey.get());
    Pkey dsa = dsaKey(), ec = ecKey();
    // The DSA and EC certificates come from the same RSA sub CA as the user's, so in these files
    // it is the private key's type that the loader has to refuse.
    Cert dsaCert = makeCert(dsa.get(), {"DSA User", false, 0x80, 4, 0}, sub.get(), subKey.get());
    Cert ecCert = makeCert(ec.get(), {"EC User", false, 0x80, 5, 0}, sub.get(), subKey.get());

    Material() {
        const auto aes = Pkcs12Cipher::Aes;
        const auto legacy = Pkcs12Cipher::Legacy;
        writePkcs12(dir / "aes.p12", kPassword, userKey.get(), user.get(), {}, aes);
        // The CA certificates are given as sub, then root; the load test expects them back in this
        // order after the user certificate.
        writePkcs12(dir / "aes-chain.p12", kPassword, userKey.get(), user.get(),
                    {sub.get(), root.get()}, aes);
        writePkcs12(dir / "legacy.p12", kPassword, userKey.get(), user.get(), {}, legacy);
        writePkcs12(dir / "legacy-chain.pfx", kPassword, userKey.get(), user.get(),
                    {sub.get(), root.get()}, legacy);
        // Has a user certificate and a CA but no key, so the load must report the missing key even
        // though certificates are present. key-only.p12 is the opposite case.
        writePkcs12(dir / "cert-only.p12", kPassword, nullptr, user.get(), {root.get()}, aes);
        writePkcs12(dir / "key-only.p12", kPassword, userKey.get(), nullptr, {}, aes);
        writePkcs12(dir / "dsa.p12", kPassword, dsa.get(), dsaCert.get(), {}, aes);
        writePkcs12(dir / "ec.p12", kPassword, ec.get(), ecCert.get(), {}, legacy);
        writePem(dir / "user.pem", user.get());
        writePem(dir / "user.PEM", user.get());
        // Holds PEM under a DER suffix; der-inside.pem below is the reverse. Together they show
        // that the suffix picks the decoder and that the content is not tried both ways.
        writePem(dir / "pem-inside.cer", user.get());
        writeDer(dir / "user.cer", user.get());
        writeDer(dir / "user.der", user.get());
        writeDer(dir / "der-inside.pem", user.get());
        writeDer(dir / "root.cer", root.get());
        // The temporary stream creates the file and closes it at the end of the statement, leaving
        // it with zero bytes.
        std::ofstream(dir / "empty.p12");
        std::ofstream(dir / "garbage.cer") << "not a certificate at all";
        fs::create_directories(dir / "folder.p12");
        // Not regular files: refused at once, never waited on.
        mkfifo((dir / "fifo.p12").c_str(), 0600);
        // No test opens these FIFOs for writing, so a plain blocking open for reading would hang
        // the test program.
        mkfifo((dir / "fifo.cer").c_str(), 0600);
        // Opening follows the link to a device that yields zero bytes without end, so a loader
        // that read until the end of the file would not finish.
        fs::create_symlink("/dev/zero", dir / "zero.cer");
    }
};

// Built on first use and shared by the tests, because making keys and files is slow. Tests that
// need more files add them to the same folder, so they must use new names and leave the existing
// files alone.
Material& material() {
    static Material m;
    return m;
}

// Copies the bytes into a vector, so that a comparison covers both length and content.
std::vector<u8> bytesOf(const sc_pkcs15init_certargs_t* c) {
    return {c->der_encoded.value, c->der_encoded.value + c->der_encoded.len};
}

std::vector<u8> bytesOf(const sc_pkcs15_bignum_t& n) {
    return {n.data, n.data + n.len};
}

// Reads one number of an OpenSSL key as big-endian bytes without leading zeros; 65537, for
// example, becomes 01 00 01. A loaded component must therefore have the same minimal length to
// compare equal.
std::vector<u8> component(EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate the number, which this function then has to free.
    BIGNUM* bn = nullptr;
    EVP_PKEY_get_bn_param(key, name, &bn);
    std::vector<u8> out(static_cast<size_t>(BN_num_bytes(bn)));
    BN_bn2bin(bn, out.data());
    // Clears the number before freeing it, since it may be a private component.
    BN_clear_free(bn);
    return out;
}

// Searches the raw bytes of the whole file; binary mode keeps them unaltered.
bool contains(const fs::path& file, const std::vector<u8>& needle) {
    std::ifstream in(file, std::ios::binary);
    std::vector<u8> all{std::istreambuf_iterator<char>(in), {}};
    return std::search(all.begin(), all.end(), needle.begin(), needle.end()) != all.end();
}

struct Pkcs12Case {
    const char* name;
    const char* file;
    const char* password;
    int code;
    size_t cas;  // CA certificates expected on success
};

// A wrong password gives the same code as a file that is no PKCS#12 at all. A folder, a FIFO and a
// device give the same code as a missing file. The last number leaves out the user certificate, so
// a chain row with 2 expects three records.
const Pkcs12Case kPkcs12Cases[] = {
    {"AesWithoutCa", "aes.p12", kPassword, 0, 0},
    {"AesWithChain", "aes-chain.p12", kPassword, 0, 2},
    {"LegacyWithoutCa", "legacy.p12", kPassword, 0, 0},
    {"LegacyWithChain", "legacy-chain.pfx", kPassword, 0, 2},
    {"AesWrongPassword", "aes-chain.p12", "wrong", keyfiles::kNotDecoded, 0},
    {"LegacyWrongPassword", "legacy.p12", "wrong", keyfiles::kNotDecoded, 0},
    {"CertificateFileIsNoPkcs12", "user.der", kPassword, keyfiles::kNotDecoded, 0},
    {"EmptyFile", "empty.p12", kPassword, keyfiles::kNotDecoded, 0},
    {"NoPrivateKey", "cert-only.p12", kPassword, keyfiles::kNoPrivateKey, 0},
    {"NoUserCertificate", "key-only.p12", kPassword, keyfiles::kNoUserCert, 0},
    {"DsaKey", "dsa.p12", kPassword, keyfiles::kNotRsa, 0},
    {"EcKey", "ec.p12", kPassword, keyfiles::kNotRsa, 0},
    {"MissingFile", "missing.p12", kPassword, keyfiles::kFileNotOpened, 0},
    {"UnreadableFile", "folder.p12", kPassword, keyfiles::kFileNotOpened, 0},
    {"Fifo", "fifo.p12", kPassword, keyfiles::kFileNotOpened, 0},
    {"Device", "zero.cer", kPassword, keyfiles::kFileNotOpened, 0},
};

class Pkcs12Load : public ::testing::TestWithParam<Pkcs12Case> {};

TEST_P(Pkcs12Load, GivesTheCodeAndTheRecords) {
    const Pkcs12Case& c = GetParam();
    Material& m = material();
    // Both start empty and must still be empty after a failed load, so a caller never gets a key
    // without its certificates or the reverse.
    keyfiles::KeyArgs key;
    keyfiles::CertList certs;
    const std::string path = (m.dir / c.file).string();
    ASSERT_EQ(keyfiles::loadPkcs12File(path.c_str(), c.password, key, certs), c.code);
    // Failure rows end here, because the checks below dereference the key and the list.
    if (c.code != 0) {
        EXPECT_FALSE(key);
        EXPECT_FALSE(certs);
        return;
    }
    // ASSERT and not EXPECT: going on with a null key or list would crash the program instead of
    // failing this one test.
    ASSERT_TRUE(key && certs);
    // The user certificate is entry 0 and the CAs follow: without a chain the size is 1, with sub
    // and root it is 3.
    ASSERT_EQ(keyfiles::certListSize(certs), c.cas + 1);
    EXPECT_EQ(bytesOf(certs[0]), derOf(m.user.get()));
    EXPECT_EQ(certs[0]->authority, 0);
    EXPECT_STREQ(certs[0]->label, "Test User");
    // The loader leaves the identifier empty, here and on the key below.
    EXPECT_EQ(certs[0]->id.len, 0u);
    // Entry i of the list matches chain[i - 1]: entry 1 is the sub CA and entry 2 the root. With
    // c.cas at 0 the loop does not run.
    const X509* chain[] = {m.sub.get(), m.root.get()};
    for (size_t i = 1; i <= c.cas; ++i) {
        EXPECT_EQ(bytesOf(certs[i]), derOf(const_cast<X509*>(chain[i - 1]))) << i;
        EXPECT_EQ(certs[i]->authority, 1) << i;
    }
    // Label and usage of the key are expected to equal those of the user certificate: its common
    // name and its key-usage bits, 0xA0.
    EXPECT_STREQ(key->label, "Test User");
    EXPECT_EQ(key->x509_usage, kUserUsage);
    EXPECT_EQ(key->algorithm, SC_ALGORITHM_RSA);
    EXPECT_EQ(key->id.len, 0u);
    // Pairs each OpenSSL parameter with the field that must hold it. The two primes and their
    // exponents are checked one by one, so swapping p and q would fail even though the modulus
    // stays the same. The references point into key, which has to outlive this table.
    const struct {
        const char* name;
        const sc_pkcs15_bignum_t& got;
    } parts[] = {{OSSL_PKEY_PARAM_RSA_N, key->rsa.modulus},
                 {OSSL_PKEY_PARAM_RSA_E, key->rsa.exponent},
                 {OSSL_PKEY_PARAM_RSA_D, key->rsa.d},
                 {OSSL_PKEY_PARAM_RSA_FACTOR1, key->rsa.p},
                 {OSSL_PKEY_PARAM_RSA_FACTOR2, key->rsa.q},
                 {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, key->rsa.iqmp},
                 {OSSL_PKEY_PARAM_RSA_EXPONENT1, key->rsa.dmp1},
                 {OSSL_PKEY_PARAM_RSA_EXPONENT2, key->rsa.dmq1}};
    for (const auto& p : parts)
        EXPECT_EQ(bytesOf(p.got), component(m.userKey.get(), p.name)) << p.name;
}

// Makes one test of each table row, so a failing file does not hide the results of the others.
INSTANTIATE_TEST_SUITE_P(Files, Pkcs12Load, ::testing::ValuesIn(kPkcs12Cases), vxtest::ByName());

// The legacy files really use the algorithms OpenSSL 3 keeps in its legacy provider.
TEST(Pkcs12Files, LegacyFilesUseRc2And3Des) {
    Material& m = material();
    const std::vector<u8> rc2_40 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x06};
    const std::vector<u8> des3 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x03};
    // The identifiers can be found in the raw bytes because a file names its encryption algorithms
    // outside the encrypted data. The AES file serves as the counter-check that the search does
    // not match just anything.
    EXPECT_TRUE(contains(m.dir / "legacy-chain.pfx", rc2_40));
    EXPECT_TRUE(contains(m.dir / "legacy-chain.pfx", des3));
    EXPECT_FALSE(contains(m.dir / "aes-chain.p12", rc2_40));
}

struct CertCase {
    const char* name;
    const char* file;
    int code;
    // Has two uses: the flag expected in the record, and the choice of root (1) or user (0) as the
    // certificate to compare with.
    int authority;
};

// The first four rows hold the same user certificate in two encodings and under different
// suffixes, so they must all give the same result. The rows that mix suffix and content must fail
// and not fall back to the other decoder.
const CertCase kCertCases[] = {
    {"Pem", "user.pem", 0, 0},
    {"PemSuffixInCapitals", "user.PEM", 0, 0},
    {"DerCer", "user.cer", 0, 0},
    {"DerDer", "user.der", 0, 0},
    {"CaCertificate", "root.cer", 0, 1},
    {"PemContentNamedCerIsReadAsDer", "pem-inside.cer", keyfiles::kNotDecoded, 0},
    {"DerContentNamedPemIsReadAsPem", "der-inside.pem", keyfiles::kNotDecoded, 0},
    {"Garbage", "garbage.cer", keyfiles::kNotDecoded, 0},
    {"MissingFile", "missing.cer", keyfiles::kFileNotOpened, 0},
    {"UnreadableFile", "folder.p12", keyfiles::kFileNotOpened, 0},
    {"Fifo", "fifo.cer", keyfiles::kFileNotOpened, 0},
    {"Device", "zero.cer", keyfiles::kFileNotOpened, 0},
};

class CertLoad : public ::testing::TestWithParam<CertCase> {};

TEST_P(CertLoad, GivesTheCodeTheObjectTheDerAndTheList) {
    const CertCase& c = GetParam();
    Material& m = material();
    std::vector<u8> der;
    keyfiles::X509Ptr x509;
    keyfiles::CertList certs;
    const std::string path = (m.dir / c.file).string();
    // Asks for all three results at once: the encoded bytes, the OpenSSL object and the record
    // list. The first and last are passed by address since a caller may leave them out.
    ASSERT_EQ(keyfiles::loadCertFile(path.c_str(), &der, x509, &certs), c.code);
    if (c.code != 0) {
        // After a failure none of the three results may be set, or a caller could take a partial
        // load for a good one.
        EXPECT_FALSE(x509);
        EXPECT_FALSE(certs);
        EXPECT_TRUE(der.empty());
        return;
    }
    X509* expected = c.authority ? m.root.get() : m.user.get();
    ASSERT_TRUE(x509);
    EXPECT_EQ(X509_cmp(x509.get(), expected), 0);
    EXPECT_EQ(der, derOf(expected));
    // A certificate file gives a list of exactly one entry, for a CA certificate as well.
    ASSERT_EQ(keyfiles::certListSize(certs), 1u);
    EXPECT_EQ(bytesOf(certs[0]), der);
    EXPECT_EQ(certs[0]->authority, c.authority);
    // The usage comes from the certificate's own extension: 0x06 for the root, 0xA0 for the user.
    EXPECT_EQ(certs[0]->x509_usage, c.authority ? 0x06u : kUserUsage);
}

INSTANTIATE_TEST_SUITE_P(Files, CertLoad, ::testing::ValuesIn(kCertCases), vxtest::ByName());

// The two optional results are passed as null, so the loader must test them before writing to
// them.
TEST(CertFiles, ObjectOnlyWhenNeitherDerNorListIsAsked) {
    keyfiles::X509Ptr x509;
    const std::string path = (material().dir / "user.cer").string();
    ASSERT_EQ(keyfiles::loadCertFile(path.c_str(), nullptr, x509, nullptr), 0);
    EXPECT_TRUE(x509);
}

// Certificate DER is encoded into a buffer of its own size: one well over the 3000 bytes a
// fixed buffer once held is read whole; one over the loaders' limit is refused.
TEST(CertFiles, LargeCertificatesAreReadWholeUpToTheLimit) {
    Material& m = material();
    // The padding of 4000 bytes alone passes the 3000 mark. The 20000 below is meant to pass the
    // loaders' limit.
    const Cert big =
        makeCert(m.userKey.get(), {"Big", false, 0x80, 9, 4000}, m.sub.get(), m.subKey.get());
    const Cert huge =
        makeCert(m.userKey.get(), {"Huge", false, 0x80, 10, 20000}, m.sub.get(), m.subKey.get());
    // These guard the test itself: if the limit were raised or the padding cut, the cases below
    // would no longer test what they claim, so the test stops here.
    ASSERT_GT(derOf(big.get()).size(), 3000u);
    ASSERT_GT(derOf(huge.get()).size(), keyfiles::kMaxCertificateDer);
    writePem(m.dir / "big.pem", big.get());
    writeDer(m.dir / "huge.der", huge.get());
    std::vector<u8> der;
    keyfiles::X509Ptr x509;
    keyfiles::CertList certs;
    ASSERT_EQ(keyfiles::loadCertFile((m.dir / "big.pem").c_str(), &der, x509, &certs), 0);
    EXPECT_EQ(der, derOf(big.get()));
    EXPECT_EQ(bytesOf(certs[0]), der);
    // The output variables still hold the big certificate from the load before; only the returned
    // code is checked for these refusals.
    EXPECT_EQ(keyfiles::loadCertFile((m.dir / "huge.der").c_str(), &der, x509, &certs),
              keyfiles::kCertTooLarge);
    // The limit must also hold when the caller does not ask for the DER bytes.
    EXPECT_EQ(keyfiles::loadCertFile((m.dir / "huge.der").c_str(), nullptr, x509, &certs),
              keyfiles::kCertTooLarge);
    // The same limit applies to a certificate inside a PKCS#12 file, which reaches the loaders by
    // another route.
    writePkcs12(m.dir / "huge.p12", kPassword, m.userKey.get(), huge.get(), {}, Pkcs12Cipher::Aes);
    keyfiles::KeyArgs key;
    EXPECT_EQ(keyfiles::loadPkcs12File((m.dir / "huge.p12").c_str(), kPassword, key, certs),
              keyfiles::kCertTooLarge);
}

struct LabelCase {
    const char* name;
    std::string commonName;
    std::string label;
};

// Labels from the subject keep at most 49 bytes, so 60 become 49. In the third row 48 letters are
// followed by a character of two bytes, in places 49 and 50; cutting at 49 would leave half of it,
// so it is dropped whole and 48 bytes remain. Without a common name the whole subject line is
// used.
const LabelCase kLabelCases[] = {
    {"CommonName", "Alice Example", "Alice Example"},
    {"LongNameKeeps49Bytes", std::string(60, 'x'), std::string(49, 'x')},
    {"Utf8IsNotCutInsideACharacter", std::string(48, 'a') + "\xC3\xA9xyz", std::string(48, 'a')},
    {"NoCommonNameGivesTheSubjectLine", "", "/O=Vaultix Test"},
};

class CertLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(CertLabel, ComesFromTheSubject) {
    Material& m = material();
    CertSpec spec;
    spec.commonName = GetParam().commonName;
    // Self-signed, so the subject under test is also the issuer. The label does not depend on who
    // signed.
    const Cert cert = makeCert(m.userKey.get(), spec, nullptr, nullptr);
    keyfiles::CertArgs args;
    ASSERT_EQ(keyfiles::certToArgs(cert.get(), args), 0);
    EXPECT_EQ(std::string(args->label), GetParam().label);
    EXPECT_EQ(args->x509_usage, 0u);  // no key-usage extension
    EXPECT_EQ(args->authority, 0);
}

INSTANTIATE_TEST_SUITE_P(Subjects, CertLabel, ::testing::ValuesIn(kLabelCases), vxtest::ByName());

// The refusals come first and reuse one key object, showing that they leave it empty and that it
// can still take the RSA key afterwards.
TEST(KeyArgs, OnlyRsaKeysConvert) {
    Material& m = material();
    keyfiles::KeyArgs key;
    EXPECT_EQ(keyfiles::rsaKeyToArgs(m.ec.get(), key), keyfiles::kNotRsa);
    EXPECT_EQ(keyfiles::rsaKeyToArgs(m.dsa.get(), key), keyfiles::kNotRsa);
    EXPECT_FALSE(key);
    ASSERT_EQ(keyfiles::rsaKeyToArgs(m.userKey.get(), key), 0);
    EXPECT_EQ(bytesOf(key->rsa.modulus), component(m.userKey.get(), OSSL_PKEY_PARAM_RSA_N));
}

}  // namespace

namespace {

TEST(Pkcs12Files, LegacyProviderIsLoadedBesideTheDefaultOne) {
    keyfiles::initOpenSsl();
    // The null context is OpenSSL's default one. Loading any provider explicitly stops OpenSSL
    // from loading the default provider by itself, so both have to be checked: with the legacy one
    // alone, ordinary algorithms would be missing.
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 1);
    EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "default"), 1);
}

// A count the file only claims (its data stays encrypted with 2048): past the bound, the load
// is refused with the decoding code before the derivation runs. A count of 2^31 - 1 would run
// for a quarter of an hour, so a load that ran it would not come back.
TEST(Pkcs12Files, IterationCountsPastTheBoundAreRefusedUnrun) {
    // The rows cover each place where a count can stand. UINT64_MAX does not fit a signed 64-bit
    // number and would turn into -1 if narrowed, so it must not slip under the bound as a negative
    // count. The rows with 2048 write back the count already there, showing that the rewriting
    // itself leaves a file that loads.
    const struct {
        const char* name;
        vxtest::Pkcs12Count where;
        uint64_t count;
        int code;
    } cases[] = {
        {"mac", vxtest::Pkcs12Count::Mac, 0x7FFFFFFF, keyfiles::kNotDecoded},
        {"key", vxtest::Pkcs12Count::KeyBag, 0x7FFFFFFF, keyfiles::kNotDecoded},
        {"certs", vxtest::Pkcs12Count::Certificates, 0x7FFFFFFF, keyfiles::kNotDecoded},
        {"key-64-bits", vxtest::Pkcs12Count::KeyBag, UINT64_MAX, keyfiles::kNotDecoded},
        {"certs-past-bound", vxtest::Pkcs12Count::Certificates, 2000001, keyfiles::kNotDecoded},
        // The count the data was encrypted with: the changed file loads.
        {"key-unchanged", vxtest::Pkcs12Count::KeyBag, 2048, 0},
        {"certs-unchanged", vxtest::Pkcs12Count::Certificates, 2048, 0},
    };
    Material& m = material();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case changes its own copy, since aes.p12 is shared with other tests. copy_file
        // throws if the target exists, so the case names must differ.
        const fs::path file = m.dir / (std::string("claimed-") + c.name + ".p12");
        fs::copy_file(m.dir / "aes.p12", file);
        vxtest::claimIterations(file, kPassword, c.where, c.count);
        keyfiles::KeyArgs key;
        keyfiles::CertList certs;
        // EXPECT lets the remaining cases run after a failure; the trace above tells which one
        // failed.
        EXPECT_EQ(keyfiles::loadPkcs12File(file.c_str(), kPassword, key, certs), c.code);
    }
}

// The bound is for all derivations of one load: a key and certificates encrypted (for real)
// with 1000001 iterations each, far below it one by one, are refused together; 100000 each,
// more than real files use, load.
TEST(Pkcs12Files, TheIterationBoundCountsEveryDerivation) {
    Material& m = material();
    // Key and certificates together come to 200000 iterations in the first row and 2000002 in the
    // second. The second is refused only if the loader adds the counts up and does not compare
    // each one with the bound.
    const struct {
        unsigned iterations;
        int code;
    } cases[] = {{100000, 0}, {1000001, keyfiles::kNotDecoded}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.iterations);
        const fs::path file = m.dir / ("counted-" + std::to_string(c.iterations) + ".p12");
        writePkcs12(file, kPassword, m.userKey.get(), m.user.get(), {}, Pkcs12Cipher::Aes,
                    c.iterations);
        keyfiles::KeyArgs key;
        keyfiles::CertList certs;
        EXPECT_EQ(keyfiles::loadPkcs12File(file.c_str(), kPassword, key, certs), c.code);
    }
}

TEST(Pkcs12Files, FilesOverTheSizeBoundAreNotDecoded) {
    const fs::path file = material().dir / "oversized.p12";
    // One byte over the bound, the smallest size that must be refused. The file does open, so the
    // code is the one for decoding and not the one for opening.
    std::ofstream(file, std::ios::binary) << std::string(keyfiles::kMaxFileSize + 1, '\x30');
    keyfiles::KeyArgs key;
    keyfiles::CertList certs;
    EXPECT_EQ(keyfiles::loadPkcs12File(file.c_str(), kPassword, key, certs), keyfiles::kNotDecoded);
}

}  // namespace

namespace {

// The import puts the Name field's text into entry 0 and the key, of any length.
TEST(Records, LabelsAreReplacedByTheNameField) {
    keyfiles::KeyArgs key;
    keyfiles::CertList certs;
    // The file with the chain is used so that there is a CA entry whose label must stay as it was.
    const std::string path = (material().dir / "aes-chain.p12").string();
    ASSERT_EQ(keyfiles::loadPkcs12File(path.c_str(), kPassword, key, certs), 0);
    // Longer than the 49 bytes that labels taken from a certificate keep, so it shows that
    // replaceLabel does not cut the text.
    const std::string name(80, 'n');
    ASSERT_EQ(keyfiles::replaceLabel(&certs[0]->label, name.c_str()), 0);
    // The percent sign must come through unchanged: the text is copied and not used as a format
    // string.
    ASSERT_EQ(keyfiles::replaceLabel(&key->label, "100% mine"), 0);
    EXPECT_EQ(std::string(certs[0]->label), name);
    EXPECT_STREQ(key->label, "100% mine");
    // Replacing the label of entry 0 must not touch the CA entry after it.
    EXPECT_STREQ(certs[1]->label, "Test Sub CA");
}

}  // namespace
