// The minidriver through the real PC/SC stack: the demo card served to pcscd by
// `vcard serve --vpcd` and reached as "Virtual PCD 00 00" through the platform's WinSCard.
// Skipped when pcscd with the vpcd driver is not running, or its reader is busy.
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "key_usage.h"
#include "simcard/card_image.h"
#include "simcard_fixture.h"

namespace romini_test {
namespace {

const char* const kReader = "Virtual PCD 00 00";
const Bytes kSerial = {0x50, 0x43, 0x53, 0x43, 0x44, 0x31};

class RominiPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        HostAllocator::Reset();
        if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context) != 0)
            GTEST_SKIP() << "no PC/SC context";
        if (!ReaderListed()) GTEST_SKIP() << "pcscd has no reader \"" << kReader << "\"";
        // A card that an earlier test served may stay in the slot for a moment after its server
        // ends: wait until the slot is empty, so that the card seen next is this test's own.
        if (!SlotHolds(false, 20)) GTEST_SKIP() << kReader << " is serving another card";

        simcard::CardProfile profile = simcard::demo_profile();
        profile.serial = kSerial;
        std::string image = env.Root() + "/demo.json";
        simcard::save_image(simcard::build_card(profile), image);
        m_server = fork();
        if (m_server == 0) {
            std::string cmd = std::string("exec ") + VCARD_PROGRAM + " serve --image " + image +
                              " --vpcd 2>" + env.Root() + "/serve.log";
            execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
            _exit(127);
        }
        ASSERT_TRUE(SlotHolds(true, 40)) << "the card did not appear in " << kReader;
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnectA(m_context, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &m_card,
                                &protocol),
                  SCARD_S_SUCCESS);
    }

    void TearDown() override {
        if (m_card != 0) SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            int status = 0;
            waitpid(m_server, &status, 0);
        }
        if (m_context != 0) SCardReleaseContext(m_context);
        HostAllocator::Reset();
    }

    bool ReaderListed() {
        char readers[4096];
        DWORD size = sizeof readers;
        if (SCardListReadersA(m_context, nullptr, readers, &size) != SCARD_S_SUCCESS) return false;
        for (const char* r = readers; *r != '\0'; r += strlen(r) + 1)
            if (strcmp(r, kReader) == 0) return true;
        return false;
    }

    // Waits up to quarterSeconds * 250 ms for the reader to hold a card (or none).
    bool SlotHolds(bool card, int quarterSeconds) {
        SCARD_READERSTATEA state{};
        state.szReader = kReader;
        state.dwCurrentState = SCARD_STATE_UNAWARE;
        for (int i = 0; i <= quarterSeconds; ++i) {
            LONG rc = SCardGetStatusChangeA(m_context, i == 0 ? 0 : 250, &state, 1);
            if (rc != SCARD_S_SUCCESS && rc != SCARD_E_TIMEOUT) return false;
            if (((state.dwEventState & SCARD_STATE_PRESENT) != 0) == card) return true;
            state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
        }
        return false;
    }

    TempEnvironment env;
    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
    pid_t m_server = 0;
};

TEST_F(RominiPcsc, TheDemoCardLoadsSignsAndReleasesEverything) {
    Host host(m_context, m_card);
    ASSERT_EQ(host.Acquire(), kOk);
    PMD_CARD_DATA md = MdCardData(&host.Data());
    EXPECT_EQ(Bytes(md->abCardId, md->abCardId + 6), kSerial);
    EXPECT_EQ(md->iCertCount, 2);
    EXPECT_EQ(md->iRootCount, 1);
    EXPECT_EQ(md->aCerts[0].dwSigKeyBits, 2048u);
    EXPECT_EQ(md->aCerts[1].dwKxKeyBits, 2048u);

    const std::string pin = "1234";
    ASSERT_EQ(CardOSAuthenticatePin(&host.Data(), (const BYTE*)pin.data(), 4, nullptr), kOk);
    BYTE index = 0xFF;
    ASSERT_EQ(GetKeyIndexByUsage(&host.Data(), 0, AT_SIGNATURE, &index), kOk);
    const char message[] = "through pcscd";
    Bytes hash(32);
    EVP_Digest(message, sizeof message, hash.data(), nullptr, EVP_sha256(), nullptr);
    Bytes signature(512);
    DWORD cb = 512;
    ASSERT_EQ(CardOSSignData(&host.Data(), index, HASH_ALGO_SHA_256, AT_SIGNATURE, 32, hash.data(),
                             &cb, signature.data()),
              kOk);
    signature.resize(cb);
    std::reverse(signature.begin(), signature.end());
    const unsigned char* p = md->aCerts[0].pbCert;
    X509* cert = d2i_X509(nullptr, &p, md->aCerts[0].cbCert);
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key);
    EXPECT_EQ(EVP_DigestVerify(ctx, signature.data(), signature.size(),
                               (const unsigned char*)message, sizeof message),
              1);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(cert);

    DWORD cbRoots = 0;
    PBYTE pbRoots = nullptr;
    ASSERT_EQ(CreateMSRoots(&host.Data(), &cbRoots, &pbRoots), kOk);
    HostAllocator::Free(pbRoots);

    EXPECT_EQ(host.Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace romini_test
