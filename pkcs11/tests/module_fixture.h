// The module as clients meet it: loaded with dlopen, driven through its function list, on
// in-process virtual readers (the program's own readers and the VAULTIX_CARD_IMAGE reader).
#pragma once

#include <gtest/gtest.h>
#include <openssl/types.h>

#include <memory>
#include <string>
#include <vector>

#include "cryptoki.h"
#include "simcard/card_model.h"
#include "simcard/virtual_card.h"
#include "testing/counting_card.h"

namespace p11test {

using vxp11::Bytes;
using CountedCard = vxtest::CountingCard<simcard::VirtualCard>;

// The module's function list, loaded once per program.
CK_FUNCTION_LIST* functions();

// A card in an in-process reader, counting its commands.
std::shared_ptr<CountedCard> makeCard(const simcard::CardModel& model);

// Attributes read back as bytes; empty when the module refuses.
Bytes attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type);
// Objects matching class (and id when given).
std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                          const Bytes& id = {});

// The public key of the certificate DER, for OpenSSL's checks.
struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const;
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
Pkey certificateKey(const Bytes& der);
// Verifies with OpenSSL: padding RSA_PKCS1_PADDING or RSA_PKCS1_PSS_PADDING (salt given), md
// null for a signature over a DigestInfo (PKCS #1) or raw value.
bool verify(EVP_PKEY* key, int padding, const char* md, int saltLength, const Bytes& tbs,
            const Bytes& signature);
// Encrypts with OpenSSL: RSA_PKCS1_PADDING, or RSA_PKCS1_OAEP_PADDING with md and label.
Bytes encrypt(EVP_PKEY* key, int padding, const char* md, const Bytes& label, const Bytes& msg);
// The digest of data with OpenSSL.
Bytes digest(const char* md, const Bytes& data);

Bytes text(const std::string& s);

// Each test: one reader "Test Reader" with the demo card (1024-bit keys, PIN 1234, unblocking
// code 12345678, serial 010203040506), the module initialised, the reader's slot found.
class ModuleTest : public ::testing::Test {
  protected:
    static constexpr const char* kReader = "Test Reader";

    void SetUp() override;
    void TearDown() override;
    virtual simcard::CardModel cardModel();

    CK_SLOT_ID slotOf(const std::string& reader);
    CK_SESSION_HANDLE open(bool rw = false);
    void login(CK_SESSION_HANDLE s, const std::string& pin = "1234");
    // The private key with the id (0x45 signs, 0x46 deciphers) and its certificate's DER.
    CK_OBJECT_HANDLE privateKey(CK_SESSION_HANDLE s, uint8_t id);
    Bytes certificate(CK_SESSION_HANDLE s, uint8_t id);
    CK_RV sign(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM mech, const Bytes& data,
               Bytes& signature);
    CK_RV decrypt(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM mech, const Bytes& in,
                  Bytes& out);
    CK_FLAGS tokenFlags();

    CK_FUNCTION_LIST* f = nullptr;
    std::shared_ptr<CountedCard> card;
    CK_SLOT_ID slot = 0;
};

}  // namespace p11test
