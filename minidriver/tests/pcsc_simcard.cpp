// The minidriver through the real PC/SC stack: the demo card served to pcscd by
// `vcard serve --vpcd` and reached as "Virtual PCD 00 00" through the platform's WinSCard.
// Skipped when pcscd with the vpcd driver is not running.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "key_usage.h"
#include "simcard/card_image.h"
#include "simcard_fixture.h"
#include "testing/cards.h"
#include "testing/vpcd_card.h"

namespace romini_test {
namespace {

// Written into the card profile and expected back in abCardId, which shows that the load reached
// this card.
const Bytes kSerial = {0x50, 0x43, 0x53, 0x43, 0x44, 0x31};

class RominiPcsc : public vxtest::VpcdCardTest {
  protected:
    // The allocator's counts are shared by the whole process, so they are cleared on both sides of
    // the test.
    RominiPcsc() : VpcdCardTest(VCARD_PROGRAM) { HostAllocator::ResetForTest(); }
    ~RominiPcsc() override { HostAllocator::ResetForTest(); }

    void SetUpCard() override {
        simcard::CardProfile profile = vxtest::issuedProfile();
        profile.serial = kSerial;
        // The order matters: the image has to be saved before the card is served, and served
        // before connecting. A failing ASSERT leaves only this function.
        simcard::save_image(simcard::build_card(profile), image());
        ASSERT_TRUE(serve());
        ASSERT_TRUE(connect());
    }
};

// Follows one session from load to delete, and checks the signature with OpenSSL against the
// certificate the load read from the card, so key and certificate have to belong together.
TEST_F(RominiPcsc, TheDemoCardLoadsSignsAndReleasesEverything) {
    Host host(connection_.context(), connection_.handle());
    ASSERT_EQ(host.Acquire(), kOk);
    PMD_CARD_DATA md = MdCardData(&host.Data());
    EXPECT_EQ(Bytes(md->abCardId, md->abCardId + 6), kSerial);
    EXPECT_EQ(md->iCertCount, 2);
    EXPECT_EQ(md->iRootCount, 1);
    EXPECT_EQ(md->aCerts[0].dwSigKeyBits, 2048u);
    EXPECT_EQ(md->aCerts[1].dwKxKeyBits, 2048u);

    const std::string pin = "1234";
    ASSERT_EQ(CardOSAuthenticatePin(&host.Data(), (const BYTE*)pin.data(), 4, nullptr), kOk);
    // Starts at a value that is not a real index here, so an index left unwritten cannot pass for
    // key 0.
    BYTE index = 0xFF;
    ASSERT_EQ(GetKeyIndexByUsage(&host.Data(), 0, AT_SIGNATURE, &index), kOk);
    const char message[] = "through pcscd";
    Bytes hash(32);
    // sizeof counts the terminating zero as part of the message; the verification below has to use
    // the same length.
    EVP_Digest(message, sizeof message, hash.data(), nullptr, EVP_sha256(), nullptr);
    Bytes signature(512);
    // Holds the buffer size going in and the signature length coming out, 256 bytes for a 2048-bit
    // key.
    DWORD cb = 512;
    ASSERT_EQ(CardOSSignData(&host.Data(), index, HASH_ALGO_SHA_256, AT_SIGNATURE, 32, hash.data(),
                             &cb, signature.data()),
              kOk);
    signature.resize(cb);
    // The signature arrives least significant byte first, as CryptoAPI has it, while OpenSSL
    // expects the reverse. The buffer is cut to length first, or the unused tail would end up in
    // front.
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
    // The buffer belongs to the caller and came from the host's allocator; kept, it would show up
    // in the LiveBlocks check below.
    HostAllocator::Free(pbRoots);

    EXPECT_EQ(host.Delete(), kOk);
    EXPECT_EQ(HostAllocator::LiveBlocks(), 0u);
}

}  // namespace
}  // namespace romini_test
