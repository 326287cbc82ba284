/*
 * Loads the PKCS #11 module once per process and puts simulated cards in front of it, so that
 * tests can check its answers against OpenSSL. Before the first test a global environment writes a
 * card image and sets the variables; each SetUp then attaches a reader with a new card, calls
 * C_Initialize and looks up the slot, in that order. Sessions, object searches, signing and
 * decryption all go through the one function list. Certificate keys, verification, encryption and
 * digests use OpenSSL alone, so an error in the module cannot cancel itself out.
 */
#include "module_fixture.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/virtual_reader.h"
#include "simcard/card_image.h"
#include "testing/cards.h"
#include "testing/temp_dir.h"

namespace p11test {

namespace {

// Every test program also has the demo card image in VAULTIX_CARD_IMAGE, as a user would set
// it, before the module first looks.
class ImageEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // Held in a member, not a local, so the directory object outlives SetUp and the image path
        // stays usable while the tests run.
        dir_ = std::make_unique<vxtest::TempDir>();
        const auto image = dir_->path() / "image.json";
        simcard::save_image(vxtest::demoCard(), image);
        // The last argument replaces a value inherited from the shell; setenv copies the string,
        // so the local path may go.
        setenv("VAULTIX_CARD_IMAGE", image.c_str(), 1);
        setenv("VAULTIX_PCSCLITE", "none", 1);
    }

  private:
    std::unique_ptr<vxtest::TempDir> dir_;
};

// Registered during static initialisation, before main runs the tests. GoogleTest takes ownership
// of the environment; the pointer exists only to force the call.
[[maybe_unused]] auto* const kImageEnvironment =
    ::testing::AddGlobalTestEnvironment(new ImageEnvironment);

}  // namespace

CK_FUNCTION_LIST* functions() {
    // The static's initialiser runs once, so a failed load is remembered too and every later call
    // returns null. The library is never closed, which keeps the list valid until the process
    // ends.
    static CK_FUNCTION_LIST* list = [] {
        void* lib = dlopen(VAULTIX_PKCS11_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return static_cast<CK_FUNCTION_LIST*>(nullptr);
        auto get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(lib, "C_GetFunctionList"));
        CK_FUNCTION_LIST* l = nullptr;
        return get && get(&l) == CKR_OK ? l : nullptr;
    }();
    return list;
}

std::shared_ptr<CountedCard> makeCard(const simcard::CardModel& model) {
    return std::make_shared<CountedCard>(std::make_shared<simcard::VirtualCard>(model));
}

Bytes attribute(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE type) {
    CK_ATTRIBUTE a{type, nullptr, 0};
    // With a null pValue the module only reports the length, which sizes the buffer for the second
    // call.
    if (functions()->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
    Bytes value(a.ulValueLen);
    a.pValue = value.data();
    if (functions()->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
    value.resize(a.ulValueLen);
    return value;
}

std::vector<CK_OBJECT_HANDLE> findObjects(CK_SESSION_HANDLE s, CK_OBJECT_CLASS cls,
                                          const Bytes& id) {
    CK_ATTRIBUTE t[2] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_ID, const_cast<uint8_t*>(id.data()), id.size()}};
    std::vector<CK_OBJECT_HANDLE> out;
    // CKA_ID stands last in the template, so a count of 1 drops it and matches on class alone.
    if (functions()->C_FindObjectsInit(s, t, id.empty() ? 1 : 2) != CKR_OK) return out;
    CK_OBJECT_HANDLE h[4];
    CK_ULONG n = 0;
    // Handles come in batches of up to four until a call gives none: six matches arrive as 4, 2,
    // 0. An error also ends the loop and keeps what was found so far.
    while (functions()->C_FindObjects(s, h, 4, &n) == CKR_OK && n > 0)
        out.insert(out.end(), h, h + n);
    // Ends the search; while one is active the session refuses another C_FindObjectsInit.
    functions()->C_FindObjectsFinal(s);
    return out;
}

void PkeyDeleter::operator()(EVP_PKEY* k) const {
    EVP_PKEY_free(k);
}

Pkey certificateKey(const Bytes& der) {
    // d2i_X509 advances the pointer it is given, hence a separate variable.
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) return nullptr;
    // X509_get_pubkey returns its own reference, so the key survives freeing the certificate.
    Pkey key(X509_get_pubkey(x));
    X509_free(x);
    return key;
}

bool verify(EVP_PKEY* key, int padding, const char* md, int saltLength, const Bytes& tbs,
            const Bytes& signature) {
    // EVP_PKEY_verify does not hash: tbs must already be the digest, and md only names its
    // algorithm. A false result covers a failed setup as well as a bad signature.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok =
        ctx && EVP_PKEY_verify_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1;
    if (ok && md) ok = EVP_PKEY_CTX_set_signature_md(ctx, EVP_get_digestbyname(md)) == 1;
    // OpenSSL accepts a salt length only once PSS padding is set. MGF1 uses the signature hash
    // unless told otherwise.
    if (ok && padding == RSA_PKCS1_PSS_PADDING)
        ok = EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLength) == 1;
    ok =
        ok && EVP_PKEY_verify(ctx, signature.data(), signature.size(), tbs.data(), tbs.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    return ok;
}

Bytes encrypt(EVP_PKEY* key, int padding, const char* md, const Bytes& label, const Bytes& msg) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    bool ok =
        ctx && EVP_PKEY_encrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) == 1;
    if (ok && md) {
        ok = EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_get_digestbyname(md)) == 1 &&
             EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_get_digestbyname(md)) == 1;
        if (ok && !label.empty()) {
            // On success the context owns the label and frees it with OPENSSL_free, so it needs a
            // copy from OpenSSL's allocator, not the caller's vector.
            auto* copy = static_cast<unsigned char*>(OPENSSL_memdup(label.data(), label.size()));
            ok = EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, copy, static_cast<int>(label.size())) == 1;
        }
    }
    // Room for keys up to 4096 bits. len goes in as the capacity and comes back as the size
    // written, 128 for a 1024-bit key; a failure returns no bytes.
    Bytes out(512);
    size_t len = out.size();
    ok = ok && EVP_PKEY_encrypt(ctx, out.data(), &len, msg.data(), msg.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok ? len : 0);
    return out;
}

Bytes digest(const char* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_get_digestbyname(md), nullptr);
    out.resize(len);
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Called from SetUp, so a derived fixture's override decides which card is inserted.
simcard::CardModel ModuleTest::cardModel() {
    return vxtest::demoCard();
}

void ModuleTest::SetUp() {
    f = functions();
    ASSERT_NE(f, nullptr) << dlerror();
    card = makeCard(cardModel());
    ASSERT_TRUE(platform::attach_virtual_reader(kReader, card));
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    ASSERT_EQ(f->C_Initialize(&args), CKR_OK);
    slot = slotOf(kReader);
}

void ModuleTest::TearDown() {
    // TearDown runs even after SetUp failed, when f may still be null. The module is finalised
    // before its readers are taken away.
    if (f) f->C_Finalize(nullptr);
    // The card-image reader stays: the module attaches it once per process.
    for (const char* reader : {kReader, "Empty Reader", "Late Reader"})
        platform::detach_virtual_reader(reader);
}

CK_SLOT_ID ModuleTest::slotOf(const std::string& reader) {
    // CK_FALSE lists slots without a token too, so a reader with no card is also found.
    CK_ULONG n = 0;
    EXPECT_EQ(f->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_OK);
    std::vector<CK_SLOT_ID> ids(n);
    EXPECT_EQ(f->C_GetSlotList(CK_FALSE, ids.data(), &n), CKR_OK);
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_SLOT_INFO info;
        if (f->C_GetSlotInfo(ids[i], &info) != CKR_OK) continue;
        // slotDescription is 64 characters padded with blanks and has no terminator, so the length
        // is given. "Test Reader" matches when only blanks follow; "Test Reader 2" fails on the 2.
        std::string desc(reinterpret_cast<char*>(info.slotDescription),
                         sizeof info.slotDescription);
        if (desc.substr(0, reader.size()) == reader &&
            desc.find_first_not_of(' ', reader.size()) == std::string::npos)
            return ids[i];
    }
    ADD_FAILURE() << "no slot for " << reader;
    return ~CK_SLOT_ID{0};
}

CK_SESSION_HANDLE ModuleTest::open(bool rw) {
    CK_SESSION_HANDLE s = 0;
    // PKCS #11 requires CKF_SERIAL_SESSION on every C_OpenSession.
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (rw ? CKF_RW_SESSION : 0);
    EXPECT_EQ(f->C_OpenSession(slot, flags, nullptr, nullptr, &s), CKR_OK);
    return s;
}

void ModuleTest::login(CK_SESSION_HANDLE s, const std::string& pin) {
    // C_Login takes a non-const pointer, hence the copy. A failed ASSERT leaves only this helper;
    // the calling test goes on.
    Bytes p = text(pin);
    ASSERT_EQ(f->C_Login(s, CKU_USER, p.data(), p.size()), CKR_OK);
}

CK_OBJECT_HANDLE ModuleTest::privateKey(CK_SESSION_HANDLE s, uint8_t id) {
    auto keys = findObjects(s, CKO_PRIVATE_KEY, Bytes{id});
    EXPECT_EQ(keys.size(), 1u);
    return keys.empty() ? CK_INVALID_HANDLE : keys[0];
}

Bytes ModuleTest::certificate(CK_SESSION_HANDLE s, uint8_t id) {
    auto certs = findObjects(s, CKO_CERTIFICATE, Bytes{id});
    EXPECT_EQ(certs.size(), 1u);
    return certs.empty() ? Bytes{} : attribute(s, certs[0], CKA_VALUE);
}

CK_RV ModuleTest::sign(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM mech,
                       const Bytes& data, Bytes& signature) {
    CK_RV rv = f->C_SignInit(s, &mech, key);
    if (rv != CKR_OK) return rv;
    // Asking for the length with a null buffer leaves the operation active, so the second C_Sign
    // completes it.
    CK_ULONG len = 0;
    rv = f->C_Sign(s, const_cast<uint8_t*>(data.data()), data.size(), nullptr, &len);
    if (rv != CKR_OK) return rv;
    signature.assign(len, 0);
    rv = f->C_Sign(s, const_cast<uint8_t*>(data.data()), data.size(), signature.data(), &len);
    // A failed second call leaves signature empty; the earlier returns leave it as the caller
    // passed it.
    signature.resize(rv == CKR_OK ? len : 0);
    return rv;
}

CK_RV ModuleTest::decrypt(CK_SESSION_HANDLE s, CK_OBJECT_HANDLE key, CK_MECHANISM mech,
                          const Bytes& in, Bytes& out) {
    CK_RV rv = f->C_DecryptInit(s, &mech, key);
    if (rv != CKR_OK) return rv;
    CK_ULONG len = 0;
    rv = f->C_Decrypt(s, const_cast<uint8_t*>(in.data()), in.size(), nullptr, &len);
    if (rv != CKR_OK) return rv;
    out.assign(len, 0);
    rv = f->C_Decrypt(s, const_cast<uint8_t*>(in.data()), in.size(), out.data(), &len);
    // The length query may report more than the message needs, so the buffer is cut to what the
    // second call wrote.
    out.resize(rv == CKR_OK ? len : 0);
    return rv;
}

CK_FLAGS ModuleTest::tokenFlags() {
    CK_TOKEN_INFO info;
    EXPECT_EQ(f->C_GetTokenInfo(slot, &info), CKR_OK);
    return info.flags;
}

}  // namespace p11test
