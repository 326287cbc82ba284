// The minidriver through the real PC/SC stack: the demo card served to pcscd by
// `vcard serve --vpcd` and reached as "Virtual PCD 00 00" through the platform's WinSCard.
// Skipped when pcscd with the vpcd driver is not running.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "key_usage.h"
#include "simcard/card_image.h"
#include "simcard_fixture.h"
#include "testing/ci.h"
#include "testing/vpcd_card.h"

namespace romini_test {
namespace {

const char* const kReader = vxtest::VpcdCard::kReader;
const Bytes kSerial = {0x50, 0x43, 0x53, 0x43, 0x44, 0x31};

class RominiPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        HostAllocator::ResetForTest();
        if (std::string why = m_vpcd.unavailable(); !why.empty()) VXTEST_UNAVAILABLE(why);
        simcard::CardProfile profile = simcard::demo_profile();
        profile.serial = kSerial;
        std::string image = env.Root() + "/demo.json";
        simcard::save_image(simcard::build_card(profile), image);
        ASSERT_TRUE(m_vpcd.start(VCARD_PROGRAM, image, env.Root() + "/serve.log"))
            << "the card did not appear in " << kReader;
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &m_context),
                  SCARD_S_SUCCESS);
        DWORD protocol = 0;
        ASSERT_EQ(SCardConnectA(m_context, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &m_card,
                                &protocol),
                  SCARD_S_SUCCESS);
    }

    void TearDown() override {
        if (m_card != 0) SCardDisconnect(m_card, SCARD_LEAVE_CARD);
        m_vpcd.stop();
        if (m_context != 0) SCardReleaseContext(m_context);
        HostAllocator::ResetForTest();
    }

    TempEnvironment env;
    vxtest::VpcdCard m_vpcd;
    SCARDCONTEXT m_context = 0;
    SCARDHANDLE m_card = 0;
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
