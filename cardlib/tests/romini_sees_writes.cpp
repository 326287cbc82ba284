// After card-init writes, ROMINI loads the card and sees exactly the containers the writes
// left: a new key with its certificate appears, a deleted one is gone.
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>

#include "card_fixture.h"
#include "init_fixture.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15init.h"
#include "host.h"
#include "key_args.h"
#include "md_card_data.h"
#include "platform/win32.h"
#include "testing/certificates.h"

using namespace cardlib_test;
namespace fs = std::filesystem;

namespace {

// Checks card writes from the side of a second consumer. Each test changes the card through the
// fixture's bound handles, then has ROMINI load the same card over a separate PC/SC connection and
// compares the number of certificates it reports. Every such call acquires and deletes a new host,
// so the count reflects the card after the write. The demo card starts at two containers, the
// baseline for the expected values.
class RominiTest : public InitCardTest {
  protected:
    // Loads the card as the Windows host would and returns ROMINI's certificate count.
    int romini_containers() {
        SCARDCONTEXT hctx = 0;
        SCARDHANDLE hcard = 0;
        DWORD protocol = 0;
        EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &hctx), 0);
        // Shared mode is needed because the fixture already holds its own connection to this
        // reader.
        EXPECT_EQ(
            SCardConnect(hctx, kReader, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, &hcard, &protocol),
            0);
        // Stays -1 when ROMINI cannot acquire the card, so a failed load matches none of the
        // counts the tests expect.
        int count = -1;
        {
            // The inner scope destroys the host before the card handle it was given is
            // disconnected.
            romini_test::Host host(hctx, hcard, romini_test::kAtr12);
            if (host.Acquire() == 0) count = MdCardData(&host.Data())->iCertCount;
            host.Delete();
        }
        // Leaving the card without a reset keeps the fixture's connection usable for the writes
        // and lookups that follow.
        SCardDisconnect(hcard, SCARD_LEAVE_CARD);
        SCardReleaseContext(hctx);
        return count;
    }
};

}  // namespace

TEST_F(RominiTest, DeletedCertificateAndKeyLeaveTheContainerList) {
    ASSERT_EQ(romini_containers(), 2);
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id("45", &id);
    sc_pkcs15_object_t* cert = nullptr;
    ASSERT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &cert), 0);
    ASSERT_EQ(sc_pkcs15init_delete_object(p15, profile, cert), 0);
    sc_pkcs15_object_t* keys[2];
    // Goes in as the capacity of keys, so it must match the array size.
    int count = 2;
    ASSERT_EQ(sc_pkcs15_find_prkeys_by_id(p15, &id, keys, &count), 0);
    ASSERT_EQ(sc_pkcs15init_delete_object(p15, profile, keys[0]), 0);
    EXPECT_EQ(romini_containers(), 1);
}

TEST_F(RominiTest, StoredCertificateOfAKeyBecomesAContainer) {
    // Take the certificate of key 46 away, then store it again as a new write.
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id("46", &id);
    sc_pkcs15_object_t* cert = nullptr;
    ASSERT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &cert), 0);
    sc_pkcs15_cert_t* der = nullptr;
    // The certificate is read before it is deleted, because these bytes are what the test stores
    // again.
    ASSERT_EQ(
        sc_pkcs15_read_certificate(p15, static_cast<sc_pkcs15_cert_info_t*>(cert->data), &der), 0);
    ASSERT_EQ(sc_pkcs15init_delete_object(p15, profile, cert), 0);
    // The private key of 46 is still on the card here, so the drop from 2 to 1 shows that a key
    // without its certificate is not counted.
    ASSERT_EQ(romini_containers(), 1);
    sc_pkcs15init_certargs_t args{};
    // Reusing the identifier is what ties the stored certificate to the key that stayed behind.
    args.id = id;
    args.label = const_cast<char*>("Encryption key");
    args.der_encoded.value = der->data;
    args.der_encoded.len = der->data_len;
    EXPECT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), 0);
    // args points into der, so it can be freed only once the store has returned.
    sc_pkcs15_free_certificate(der);
    EXPECT_EQ(romini_containers(), 2);
}

TEST_F(RominiTest, ImportedKeyWithItsCertificateBecomesAContainer) {
    ASSERT_EQ(romini_containers(), 2);
    KeyArgs k(rsa_key().get());
    // KeyArgs leaves auth_id zeroed; taking it from the card's PIN object puts the new key under
    // that PIN.
    k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
    // One lock spans both writes, and it is released before ROMINI opens its own connection to the
    // card.
    ASSERT_EQ(sc_lock(card), 0);
    ASSERT_EQ(sc_pkcs15init_store_private_key(p15, profile, &k.args, nullptr), 0);
    std::vector<u8> der = vxtest::SelfSigned(rsa_key().get(), "Imported", 7);
    sc_pkcs15init_certargs_t args{};
    // Taken only after the key store, since KeyArgs sets no identifier itself and the certificate
    // must carry the same one as the key.
    args.id = k.args.id;
    args.label = const_cast<char*>("Imported");
    args.der_encoded.value = der.data();
    args.der_encoded.len = der.size();
    ASSERT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), 0);
    ASSERT_EQ(sc_unlock(card), 0);
    EXPECT_EQ(romini_containers(), 3);
}

// A certificate far over 3000 bytes goes on the card whole with its key, and replaces another
// one whole; ROMINI serves both as containers.
TEST_F(RominiTest, CertificatesOver3000BytesAreStoredAndUpdated) {
    KeyArgs k(rsa_key().get());
    k.args.auth_id = static_cast<sc_pkcs15_pin_info_t*>(object(0x601)->data)->auth_id;
    ASSERT_EQ(sc_pkcs15init_store_private_key(p15, profile, &k.args, nullptr), 0);
    const std::vector<u8> big = vxtest::SelfSigned(rsa_key().get(), "Imported", 7, 5000);
    ASSERT_GT(big.size(), 5000u);
    sc_pkcs15init_certargs_t args{};
    args.id = k.args.id;
    args.label = const_cast<char*>("Large");
    args.der_encoded.value = const_cast<u8*>(big.data());
    args.der_encoded.len = big.size();
    sc_pkcs15_object_t* stored = nullptr;
    // stored receives the new certificate object, which the update below takes as the one to
    // replace.
    ASSERT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, &stored), 0);
    EXPECT_EQ(romini_containers(), 3);
    const std::vector<u8> renewed = vxtest::SelfSigned(rsa_key().get(), "Imported", 7, 9000);
    ASSERT_EQ(
        sc_pkcs15init_update_certificate(p15, profile, stored, renewed.data(), renewed.size()), 0);
    // Binding again makes the lookup below read the directories from the card instead of the state
    // held in memory. Objects obtained from the old binding, such as stored, must not be used from
    // here on.
    sc_pkcs15_unbind(p15);
    // Cleared so that teardown does not unbind the old pointer a second time if the new bind
    // fails.
    p15 = nullptr;
    ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    sc_pkcs15_object_t* cert = nullptr;
    ASSERT_EQ(sc_pkcs15_find_cert_by_id(p15, &k.args.id, &cert), 0);
    sc_pkcs15_cert_t* der = nullptr;
    ASSERT_EQ(
        sc_pkcs15_read_certificate(p15, static_cast<sc_pkcs15_cert_info_t*>(cert->data), &der), 0);
    EXPECT_EQ(std::vector<u8>(der->data, der->data + der->data_len), renewed);
    sc_pkcs15_free_certificate(der);
    // Still three: the larger certificate took the place of the first and added no container.
    EXPECT_EQ(romini_containers(), 3);
}
