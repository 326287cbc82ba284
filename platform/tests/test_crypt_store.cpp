// Memory stores: add dispositions, the PKCS #7 save that becomes "msroots", and context lifetimes.
#include <sstream>

#include <gtest/gtest.h>
#include <openssl/pkcs7.h>

#include "crypt/cert_data.h"
#include "crypt/store_disposition.h"
#include "test_crypt_support.h"

namespace crypt_test {
namespace {

// Exercises memory stores from outside: certificates are added, the store is saved as PKCS #7, and
// the result is read back with the openssl command or library, so the checks do not rely on the
// store's own view of its contents. The add tests compare the result, the error and the remaining
// count for each disposition. The lifetime tests free contexts and close stores in different
// orders, which works only if a store and its contexts each hold what they need. One test calls
// the NotBefore rule directly, as a store cannot reach it.
constexpr DWORD kStoreEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

// Size query, then a save into a buffer of exactly that size.
Bytes saveAsPkcs7(HCERTSTORE store) {
    CRYPT_DATA_BLOB blob{0, nullptr};
    EXPECT_TRUE(CertSaveStore(store, kStoreEncoding, CERT_STORE_SAVE_AS_PKCS7,
                              CERT_STORE_SAVE_TO_MEMORY, &blob, 0));
    Bytes out(blob.cbData);
    // Set only after out has its final size, since resizing the vector would move its storage.
    blob.pbData = out.data();
    EXPECT_TRUE(CertSaveStore(store, kStoreEncoding, CERT_STORE_SAVE_AS_PKCS7,
                              CERT_STORE_SAVE_TO_MEMORY, &blob, 0));
    EXPECT_EQ(blob.cbData, out.size());
    return out;
}

// The "subject=" lines `openssl pkcs7 -print_certs` prints for a saved store.
std::vector<std::string> opensslSubjects(const Bytes& pkcs7) {
    vxtest::TempDir dir;
    const auto path = dir.write("store.p7b", pkcs7);
    int status = 0;
    std::istringstream out(
        runCommand("openssl pkcs7 -inform DER -print_certs -noout -in " + path.string(), &status));
    EXPECT_EQ(status, 0);
    std::vector<std::string> subjects;
    for (std::string line; std::getline(out, line);) {
        // Issuer lines and blank lines are skipped; only lines that start with the prefix count.
        if (line.rfind("subject=", 0) == 0) subjects.push_back(line);
    }
    return subjects;
}

// Counts by saving the store and parsing the result, so duplicates kept inside the store show up
// as well.
size_t certificateCount(HCERTSTORE store) {
    const Bytes der = saveAsPkcs7(store);
    const unsigned char* p = der.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(p7, nullptr);
    // EXPECT_NE does not end the function, so the null case has to leave before p7 is
    // dereferenced.
    if (p7 == nullptr) return 0;
    const size_t count = static_cast<size_t>(sk_X509_num(p7->d.sign->cert));
    PKCS7_free(p7);
    return count;
}

class SavedStore : public ::testing::TestWithParam<int> {};

// Covers the empty store too: with 0 certificates the save must still be valid PKCS #7 that
// openssl reads without listing a subject. With 3, the subjects must come out in the order they
// were added.
TEST_P(SavedStore, IsReadBackByOpenssl) {
    StorePtr store = openMemoryStore();
    std::vector<std::string> expected;
    for (int i = 0; i < GetParam(); ++i) {
        const std::string cn = "Vaultix CA " + std::to_string(i);
        ContextPtr cert = createContext(makeCertificate({.commonName = cn, .caConstraint = true}));
        // Each certificate has its own name, so nothing matches and REPLACE_EXISTING simply adds.
        ASSERT_TRUE(CertAddCertificateContextToStore(store.get(), cert.get(),
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
        expected.push_back("subject=CN = " + cn);
    }
    EXPECT_EQ(opensslSubjects(saveAsPkcs7(store.get())), expected);
}

INSTANTIATE_TEST_SUITE_P(CertificateCounts, SavedStore, ::testing::Values(0, 1, 3),
                         [](const auto& info) {
                             // Yields names such as Certificates3, as gtest accepts only
                             // alphanumeric suffixes.
                             return "Certificates" + std::to_string(info.param);
                         });

// The saved form is a SignedData used purely as a certificate container: no digest algorithms, no
// signers and no content.
TEST(SavedStoreShape, IsADegenerateSignedData) {
    StorePtr store = openMemoryStore();
    ContextPtr cert = createContext(makeCertificate({}));
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEW, nullptr));
    const Bytes der = saveAsPkcs7(store.get());
    const unsigned char* p = der.data();
    PKCS7* p7 = d2i_PKCS7(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(p7, nullptr);
    // The parser stopped exactly at the end, so the reported size includes no padding.
    EXPECT_EQ(p, der.data() + der.size());
    // d is a union, so d.sign may be read only once the type is known to be signed data.
    ASSERT_TRUE(PKCS7_type_is_signed(p7));
    const PKCS7_SIGNED* signedData = p7->d.sign;
    EXPECT_EQ(ASN1_INTEGER_get(signedData->version), 1);
    EXPECT_EQ(sk_X509_ALGOR_num(signedData->md_algs), 0);
    EXPECT_EQ(sk_PKCS7_SIGNER_INFO_num(signedData->signer_info), 0);
    EXPECT_TRUE(PKCS7_type_is_data(signedData->contents));
    EXPECT_EQ(signedData->contents->d.data, nullptr) << "no content, only its type";
    EXPECT_EQ(sk_X509_num(signedData->cert), 1);
    PKCS7_free(p7);
}

TEST(SavedStoreShape, ShortBufferGivesMoreDataAndTheSize) {
    StorePtr store = openMemoryStore();
    ContextPtr cert = createContext(makeCertificate({}));
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEW, nullptr));
    const size_t size = saveAsPkcs7(store.get()).size();
    Bytes buffer(size, 0xEE);
    // Declares one byte less than needed while the buffer has the full size, so a wrong write
    // would hit the 0xEE filler and stay inside the vector.
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(size - 1), buffer.data()};
    SetLastError(0);
    EXPECT_FALSE(CertSaveStore(store.get(), kStoreEncoding, CERT_STORE_SAVE_AS_PKCS7,
                               CERT_STORE_SAVE_TO_MEMORY, &blob, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    // The call replaces the declared size with the required one, so a caller can allocate and try
    // again.
    EXPECT_EQ(blob.cbData, size);
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST(SavedStoreShape, RefusesOtherFormatsAndTargets) {
    StorePtr store = openMemoryStore();
    CRYPT_DATA_BLOB blob{0, nullptr};
    // Each case spoils one argument: the format, the target, or the blob pointer that a save to
    // memory requires.
    const struct {
        DWORD saveAs;
        DWORD saveTo;
        void* para;
    } cases[] = {
        {CERT_STORE_SAVE_AS_STORE, CERT_STORE_SAVE_TO_MEMORY, &blob},
        {CERT_STORE_SAVE_AS_PKCS7, CERT_STORE_SAVE_TO_FILE, &blob},
        {CERT_STORE_SAVE_AS_PKCS7, CERT_STORE_SAVE_TO_MEMORY, nullptr},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(CertSaveStore(store.get(), kStoreEncoding, c.saveAs, c.saveTo, c.para, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(E_INVALIDARG));
    }
}

// Adding the same certificate twice, by disposition of the second add.
TEST(StoreAdd, SecondAddOfTheSameCertificate) {
    // The count is what remains after both adds: only ADD_ALWAYS keeps a duplicate. The error
    // column is read only for the failing rows; the 0 in the others is a filler.
    const struct {
        const char* name;
        DWORD disposition;
        BOOL result;
        LONG error;
        size_t count;
    } cases[] = {
        {"new", CERT_STORE_ADD_NEW, FALSE, CRYPT_E_EXISTS, 1},
        {"newer, same NotBefore", CERT_STORE_ADD_NEWER, FALSE, CRYPT_E_EXISTS, 1},
        {"newer, inherit", CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES, FALSE, CRYPT_E_EXISTS, 1},
        {"replace", CERT_STORE_ADD_REPLACE_EXISTING, TRUE, 0, 1},
        {"replace, inherit", CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES, TRUE, 0, 1},
        {"use existing", CERT_STORE_ADD_USE_EXISTING, TRUE, 0, 1},
        {"always", CERT_STORE_ADD_ALWAYS, TRUE, 0, 2},
        {"unknown", 99, FALSE, E_INVALIDARG, 1},
    };
    ContextPtr cert = createContext(makeCertificate({}));
    // A new store for each row, so one disposition cannot affect the count of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StorePtr store = openMemoryStore();
        ASSERT_TRUE(
            CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEW, nullptr));
        PCCERT_CONTEXT stored = cert.get();  // must be reset on failure
        SetLastError(0);
        EXPECT_EQ(CertAddCertificateContextToStore(store.get(), cert.get(), c.disposition, &stored),
                  c.result);
        // Takes ownership only on success, as a failed add hands out nothing to free. Declared
        // after store, it is destroyed before it.
        ContextPtr owned(c.result ? stored : nullptr);
        if (!c.result) {
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
            EXPECT_EQ(stored, nullptr);
        }
        EXPECT_EQ(certificateCount(store.get()), c.count);
    }
}

// Both adds must yield the same pointer, the store's own context and not the caller's. Each add
// hands out its own reference, which is why the one pointer gets two owners and is freed twice.
TEST(StoreAdd, UseExistingHandsBackTheStoredContext) {
    StorePtr store = openMemoryStore();
    ContextPtr cert = createContext(makeCertificate({}));
    PCCERT_CONTEXT first = nullptr;
    PCCERT_CONTEXT second = nullptr;
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.get(), cert.get(), CERT_STORE_ADD_NEW, &first));
    ContextPtr firstOwned(first);
    ASSERT_TRUE(CertAddCertificateContextToStore(store.get(), cert.get(),
                                                 CERT_STORE_ADD_USE_EXISTING, &second));
    ContextPtr secondOwned(second);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, cert.get());
    EXPECT_EQ(first->hCertStore, store.get());
}

// Certificates differing in anything (here NotBefore and key) are different certificates,
// whatever their names: both stay.
TEST(StoreAdd, DifferentEncodingsNeverMatch) {
    StorePtr store = openMemoryStore();
    ContextPtr older = createContext(makeCertificate({.notBefore = "20200101000000Z"}));
    ContextPtr newer = createContext(makeCertificate({.notBefore = "20230101000000Z"}));
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.get(), older.get(), CERT_STORE_ADD_NEW, nullptr));
    // Had the two counted as the same certificate, NEWER would have replaced the first and left
    // one. A count of 2 shows it was a plain add.
    ASSERT_TRUE(
        CertAddCertificateContextToStore(store.get(), newer.get(), CERT_STORE_ADD_NEWER, nullptr));
    EXPECT_EQ(certificateCount(store.get()), 2u);
}

// The NotBefore rule of ADD_NEWER, for a matching certificate already in the store.
TEST(StoreAdd, NewerKeepsTheLaterNotBefore) {
    using vaultix::crypt::AddAction;
    using vaultix::crypt::addAction;
    using vaultix::crypt::CertData;
    // A store only matches identical encodings, and those share one NotBefore, so a later or
    // earlier match cannot be set up through the store API. The rule is therefore asked directly
    // with two decoded certificates.
    auto decode = [](const Bytes& der) { return CertData::decode(der.data(), der.size()); };
    const auto older = decode(makeCertificate({.notBefore = "20200101000000Z"}));
    const auto newer = decode(makeCertificate({.notBefore = "20230101000000Z"}));
    ASSERT_TRUE(older && newer);
    for (DWORD disposition :
         {DWORD{CERT_STORE_ADD_NEWER}, DWORD{CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES}}) {
        // The second argument is the certificate already stored, the third the one being added.
        // 2023 over 2020 replaces; 2020 over 2023 is refused, and so is an equal date.
        EXPECT_EQ(addAction(disposition, older.get(), *newer), AddAction::Replace);
        EXPECT_EQ(addAction(disposition, newer.get(), *older), AddAction::Refuse);
        EXPECT_EQ(addAction(disposition, newer.get(), *newer), AddAction::Refuse);
        // A null existing certificate means no match was found, so there is nothing to compare and
        // the new one is added.
        EXPECT_EQ(addAction(disposition, nullptr, *newer), AddAction::Add);
    }
}

// A provider is named either by string or by a small integer passed as a pointer. "Memory" is
// accepted by name here, and the lifetime tests open the same provider by its constant.
TEST(StoreOpen, KnowsOnlyTheMemoryProvider) {
    StorePtr byName(CertOpenStore("Memory", 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    EXPECT_NE(byName, nullptr);
    SetLastError(0);
    EXPECT_EQ(CertOpenStore(reinterpret_cast<LPCSTR>(ULONG_PTR{10}), 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Store contexts and the caller's context are freed in every order relative to the close; the
// sanitizer run shows any leak or use after free.
TEST(StoreLifetime, StoreContextOutlivesAForcedClose) {
    const Bytes der = makeCertificate({});
    ContextPtr cert = createContext(der);
    // A plain handle, not a StorePtr, because the test closes the store itself and a second close
    // must not follow.
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ASSERT_NE(store, nullptr);
    PCCERT_CONTEXT stored = nullptr;
    ASSERT_TRUE(CertAddCertificateContextToStore(store, cert.get(), CERT_STORE_ADD_NEW, &stored));
    // From here on the stored context is the only one left, so what is read after the close cannot
    // come from the caller's.
    cert.reset();
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
    ASSERT_EQ(stored->cbCertEncoded, der.size());
    EXPECT_EQ(Bytes(stored->pbCertEncoded, stored->pbCertEncoded + der.size()), der);
    // Reads through the decoded fields, not just the encoded bytes, so both have to survive the
    // forced close.
    EXPECT_EQ(stored->pCertInfo->SerialNumber.pbData[0], 0x01);
    // Only the handle values are compared; the closed store is not used through it.
    EXPECT_EQ(stored->hCertStore, store) << "the store stays behind its context";
    EXPECT_TRUE(CertFreeCertificateContext(stored));
}

TEST(StoreLifetime, CallerContextFreedBeforeTheStoreIsSaved) {
    StorePtr store = openMemoryStore();
    {
        // The inner scope frees the caller's context before the save, so the store must hold its
        // own reference to the certificate.
        ContextPtr cert = createContext(makeCertificate({.commonName = "Freed First"}));
        ASSERT_TRUE(CertAddCertificateContextToStore(store.get(), cert.get(),
                                                     CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
    }
    EXPECT_EQ(opensslSubjects(saveAsPkcs7(store.get())),
              std::vector<std::string>{"subject=CN = Freed First"});
}

// The reverse order: the store goes first, and the caller's context must remain readable because
// adding it did not hand it over to the store.
TEST(StoreLifetime, CallerContextFreedAfterTheClose) {
    ContextPtr cert = createContext(makeCertificate({}));
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ASSERT_TRUE(CertAddCertificateContextToStore(store, cert.get(), CERT_STORE_ADD_NEW, nullptr));
    EXPECT_TRUE(CertCloseStore(store, CERT_CLOSE_STORE_FORCE_FLAG));
    // Touches the decoded data after the close, so a context released along with the store would
    // show up here.
    EXPECT_EQ(cert->pCertInfo->dwVersion, 2u);
}

TEST(StoreLifetime, CheckFlagReportsContextsStillHandedOut) {
    ContextPtr cert = createContext(makeCertificate({}));
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    PCCERT_CONTEXT stored = nullptr;
    ASSERT_TRUE(CertAddCertificateContextToStore(store, cert.get(), CERT_STORE_ADD_NEW, &stored));
    SetLastError(0);
    // FALSE reports that a context is still out, not that the handle may be used again: the test
    // does not close this store a second time, and frees the context afterwards.
    EXPECT_FALSE(CertCloseStore(store, CERT_CLOSE_STORE_CHECK_FLAG));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(CRYPT_E_PENDING_CLOSE));
    CertFreeCertificateContext(stored);

    // The same steps without asking for the stored context. The caller's cert is still alive but
    // was not handed out by this store, so the check passes.
    HCERTSTORE idle = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ASSERT_TRUE(CertAddCertificateContextToStore(idle, cert.get(), CERT_STORE_ADD_NEW, nullptr));
    EXPECT_TRUE(CertCloseStore(idle, CERT_CLOSE_STORE_CHECK_FLAG));
}

}  // namespace
}  // namespace crypt_test
