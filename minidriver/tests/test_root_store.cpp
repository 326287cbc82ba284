// The "msroots" root store: PKCS #7 that openssl reads back, CA certificates read from the
// card only once, and a failed read tried again.
#include "card_fixture.h"
#include "key_usage.h"
#include "testing/certificates.h"

using vxtest::TestCertificate;

namespace romini_test {
namespace {

// Each test loads a card whose user certificate is entry 0 and whose CA certificates follow, then
// calls Build to run CreateMSRoots on the host's card data. Load has to succeed first, because
// Build works on the record it leaves behind. The results are judged from outside by openssl, and
// from inside by the aRoots entries and the card's read counters.
class RominiRootStore : public CardTest {
  protected:
    // Entry 1 of the basic card is a CA file that does not parse, so it gets a real certificate
    // here. Entries 1 and 2 of the card become aRoots[0] and aRoots[1].
    P15Card TwoCaCard() {
        P15Card spec = BasicCard();
        spec.certs[1].der = TestCertificate(1024, 1, "ROMINI Root CA").der;
        spec.certs.push_back({{0x51}, TestCertificate(1024, 2, "ROMINI Issuing CA").der, true, {}});
        return spec;
    }
    // Copies the blob and frees it at once, so later LiveBlocks checks count only what the driver
    // still holds. On failure the store stays as it was and both outputs must be cleared.
    DWORD Build(Bytes* store) {
        DWORD cb = 0;
        PBYTE pb = nullptr;
        DWORD rc = CreateMSRoots(&host->Data(), &cb, &pb);
        if (rc == kOk) {
            store->assign(pb, pb + cb);
            HostAllocator::Free(pb);
        } else {
            EXPECT_EQ(pb, nullptr);
            EXPECT_EQ(cb, 0u);
        }
        return rc;
    }
    std::string PrintCerts(const Bytes& store, int* status) {
        std::string path = env.Root() + "/msroots.p7b";
        WriteFile(path, std::string(store.begin(), store.end()));
        return RunCommand("openssl pkcs7 -inform DER -print_certs -noout -in " + path, status);
    }
};

TEST_F(RominiRootStore, OpenSslReadsTheCaCertificatesBack) {
    P15Card spec = TwoCaCard();
    ASSERT_EQ(Load(spec), kOk);
    Bytes store;
    ASSERT_EQ(Build(&store), kOk);
    int status = -1;
    std::string printed = PrintCerts(store, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(printed.find("subject=CN = ROMINI Root CA"), std::string::npos) << printed;
    EXPECT_NE(printed.find("subject=CN = ROMINI Issuing CA"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("ROMINI Test"), std::string::npos) << printed;  // no user certificate
}

// A certificate of 500 bytes would cost 1 + (500 + 243) / 244 = 4 reads.
TEST_F(RominiRootStore, CaCertificatesAreReadFromTheCardOnce) {
    P15Card spec = TwoCaCard();
    ASSERT_EQ(Load(spec), kOk);
    Bytes first, second;
    ASSERT_EQ(Build(&first), kOk);
    // 4 bytes, then the certificate in chunks of 244.
    EXPECT_EQ(card->ReadsOf(spec.CertPath(1)), 1u + (spec.certs[1].der.size() + 243) / 244);
    EXPECT_EQ(Md()->aRoots[0].cbCert, spec.certs[1].der.size());
    card->ResetCounters();
    ASSERT_EQ(Build(&second), kOk);
    // No command at all, not even a SELECT: the second store is built from the bytes kept in
    // aRoots.
    EXPECT_EQ(card->Commands(), 0u);
    EXPECT_EQ(first, second);
}

TEST_F(RominiRootStore, ACaCertificateWhoseReadFailedIsReadAgain) {
    P15Card spec = TwoCaCard();
    ASSERT_EQ(Load(spec), kOk);
    card->FailReads(spec.CertPath(2), 1, 1);  // the header reads, the body does not
    Bytes store;
    EXPECT_NE(Build(&store), kOk);
    EXPECT_EQ(Md()->aRoots[0].cbCert, spec.certs[1].der.size());  // kept
    // The failed entry must be left empty, since a length or pointer kept here would pass for a
    // certificate already read.
    EXPECT_EQ(Md()->aRoots[1].cbCert, 0u);
    EXPECT_EQ(Md()->aRoots[1].pbCert, nullptr);
    ASSERT_EQ(Build(&store), kOk);
    EXPECT_EQ(Md()->aRoots[1].cbCert, spec.certs[2].der.size());
    EXPECT_EQ(host->Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

TEST_F(RominiRootStore, PastEightCaCertificatesTheStoreHoldsTheFirstEight) {
    EVP_PKEY* key = TestCertificate(1024).key.get();
    for (int cas : {9, 10}) {
        P15Card spec = BasicCard();
        // Without the basic card's own CA, entry i is CA number i, which makes CertPath(9) the
        // ninth.
        spec.certs.pop_back();
        for (int i = 1; i <= cas; ++i)
            spec.certs.push_back({{(uint8_t)(0x60 + i)},
                                  vxtest::SelfSigned(key, "ROMINI CA " + std::to_string(i), i),
                                  true,
                                  {}});
        ASSERT_EQ(Load(spec), kOk) << cas;
        Bytes store;
        ASSERT_EQ(Build(&store), kOk) << cas;
        int status = -1;
        const std::string printed = PrintCerts(store, &status);
        EXPECT_EQ(status, 0);
        // The newline in the search text keeps "CA 1" from matching "CA 10" when there are ten.
        for (int i = 1; i <= cas; ++i)
            EXPECT_EQ(printed.find("subject=CN = ROMINI CA " + std::to_string(i) + "\n") !=
                          std::string::npos,
                      i <= 8)
                << cas << " CA " << i << ": " << printed;
        EXPECT_EQ(card->ReadsOf(spec.CertPath(9)), 0u);
    }
}

TEST_F(RominiRootStore, NoCaCertificateGivesAnEmptyPkcs7) {
    P15Card spec = BasicCard();
    spec.certs.pop_back();
    ASSERT_EQ(Load(spec), kOk);
    Bytes store;
    ASSERT_EQ(Build(&store), kOk);
    int status = -1;
    std::string printed = PrintCerts(store, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed.find("subject="), std::string::npos);
}

// Load succeeds because it does not parse CA files; the bad content shows only when the store is
// built.
TEST_F(RominiRootStore, ACaFileThatIsNoCertificateFails) {
    P15Card spec = BasicCard();  // its CA file is filler after a 30 82 header
    ASSERT_EQ(Load(spec), kOk);
    Bytes store;
    EXPECT_EQ(Build(&store), kUnexpected);
    EXPECT_EQ(host->Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace romini_test
