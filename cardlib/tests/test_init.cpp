// Card init through the installed profile: finding it, and writes that a fresh bind sees.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cardlib/errors.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15init.h"
#include "platform/win32.h"

using namespace cardlib_test;
namespace fs = std::filesystem;

namespace {

// The ConfigFile value under this key leads the library to opensc.conf; the tests rewrite it to
// switch configurations.
const char* kKey = "SOFTWARE\\TavroVaultix\\OpenSC";

void set_config_file(const std::string& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The length counts the terminating null, which a REG_SZ value is expected to include.
    RegSetValueExA(key, "ConfigFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

// opensc.conf in a fresh folder, naming profile_dir; the profile copied there when wanted.
fs::path install(const char* name, bool with_profile) {
    fs::path dir = temp_root() / name;
    // A profile left by an earlier run would let the case without a profile find one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads it.
    std::ofstream(dir / "opensc.conf")
        << "app default {\n\tprofile_dir = \"" << dir.string() << "\";\n}\n";
    if (with_profile)
        fs::copy_file(fs::path(VAULTIX_SOURCE_DIR) / "cardlib" / "cardos.profile",
                      dir / "cardos.profile");
    set_config_file((dir / "opensc.conf").string());
    return dir;
}

class InitTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        bind(vxtest::demoCard());
        sc_path_t mf;
        sc_format_path("3F00", &mf);
        // The tests here never verify the PIN themselves. It is cached for the MF and reference 1,
        // where the init calls can find it when a write needs it.
        sc_keycache_put_pin(&mf, 1, reinterpret_cast<const u8*>("1234"));
    }
    // The profile and the cached PIN go first, while the card they were used with is still
    // connected; the base class then takes down the rest.
    void TearDown() override {
        if (profile) sc_pkcs15init_unbind(profile);
        sc_keycache_clear();
        CardTest::TearDown();
    }
    // Binds again from scratch, as the tool does after a write.
    void rebind() {
        // The card stays connected and only the PKCS#15 view is read anew. Object pointers taken
        // from the old p15 are invalid afterwards and must be looked up again. The pointer is
        // nulled so that a failed bind leaves no stale one.
        sc_pkcs15_unbind(p15);
        p15 = nullptr;
        ASSERT_EQ(sc_pkcs15_bind(card, &p15), 0);
    }
    // Returns a copy, since the certificate is freed before the return. A failed read is reported
    // and gives an empty vector.
    std::vector<u8> cert_der(int index) {
        sc_pkcs15_cert_t* cert = nullptr;
        auto* info = static_cast<sc_pkcs15_cert_info_t*>(object(0x401, index)->data);
        EXPECT_EQ(sc_pkcs15_read_certificate(p15, info, &cert), 0);
        if (!cert) return {};
        std::vector<u8> der(cert->data, cert->data + cert->data_len);
        sc_pkcs15_free_certificate(cert);
        return der;
    }
    sc_profile* profile = nullptr;
};

}  // namespace

TEST_F(InitTest, MissingProfileIsFileNotFound) {
    install("noprofile", false);
    EXPECT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), -1201);
    // A configuration file that does not exist gives the same code as a folder without the
    // profile. The success that follows shows that the setting is read at each bind and that an
    // earlier failure is not remembered.
    set_config_file("/nonexistent/opensc.conf");
    EXPECT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), -1201);
    install("withprofile", true);
    EXPECT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
}

TEST_F(InitTest, StoredCertificateIsListedAfterAFreshBind) {
    install("store", true);
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    // The bytes must outlive the store call, as args only points to them. Storing a copy of a
    // certificate already on the card gives known contents to compare with.
    std::vector<u8> ca = cert_der(2);
    sc_pkcs15init_certargs_t args{};
    args.label = const_cast<char*>("Copied CA");
    args.authority = 1;
    args.der_encoded.value = ca.data();
    args.der_encoded.len = ca.size();
    ASSERT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 3);
    // The store runs inside a lock held by the caller, so any lock it takes itself must nest.
    ASSERT_EQ(sc_lock(card), 0);
    ASSERT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), 0);
    ASSERT_EQ(sc_unlock(card), 0);
    rebind();
    ASSERT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 4);
    // The new entry comes last in the directory: with three certificates before it, its index is
    // 3.
    EXPECT_STREQ(object(0x401, 3)->label, "Copied CA");
    EXPECT_TRUE(static_cast<sc_pkcs15_cert_info_t*>(object(0x401, 3)->data)->authority);
    EXPECT_EQ(cert_der(3), ca);
}

TEST_F(InitTest, UpdateReplacesTheCertificateBytes) {
    install("update", true);
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    std::vector<u8> other = cert_der(1);  // a different size from certificate 0 is likely
    ASSERT_EQ(sc_pkcs15init_update_certificate(p15, profile, object(0x401, 0), other.data(),
                                               other.size()),
              0);
    rebind();
    // The object keeps its place and takes the new bytes. The count stays at 3, so the update
    // replaced the certificate and did not add one.
    EXPECT_EQ(cert_der(0), other);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 3);
}

TEST_F(InitTest, DeletedObjectsAreGoneAfterAFreshBind) {
    install("delete", true);
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    sc_pkcs15_id_t id;
    sc_pkcs15_format_id("45", &id);
    sc_pkcs15_object_t* cert = nullptr;
    sc_pkcs15_object_t* pub = nullptr;
    ASSERT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &cert), 0);
    ASSERT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &id, &pub), 0);
    // Copied by value before the deletion, because the object that holds the path does not survive
    // the delete and the fresh bind.
    const sc_path_t cert_path = static_cast<sc_pkcs15_cert_info_t*>(cert->data)->path;
    EXPECT_EQ(sc_pkcs15init_delete_object(p15, profile, cert), 0);
    EXPECT_EQ(sc_pkcs15init_delete_object(p15, profile, pub), 0);
    rebind();
    EXPECT_EQ(sc_pkcs15_find_cert_by_id(p15, &id, &cert), -1407);
    EXPECT_EQ(sc_pkcs15_find_pubkey_by_id(p15, &id, &pub), -1407);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 2);
    // The entry being gone is not enough: the certificate's file must be gone from the card too.
    EXPECT_EQ(sc_select_file(card, &cert_path, nullptr), -1201);
}

// The demo card's directory files have no room: a new entry moves the CDF to a new file of the
// profile's directory range, the ODF names it, and the old file is gone.
TEST_F(InitTest, AFullDirectoryMovesToANewFileThatTheOdfNames) {
    install("grow", true);
    ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    sc_path_t old_cdf{};
    for (int i = 0; i < p15->df_count; ++i)
        if (p15->df[i].type == 4) old_cdf = p15->df[i].path;
    // Three file ids of two bytes each, such as 3F00 5015 4404. If no directory of type 4 was
    // found the length is still 0, so this also guards the search above.
    ASSERT_EQ(old_cdf.len, 6u);
    std::vector<u8> ca = cert_der(2);
    sc_pkcs15init_certargs_t args{};
    args.label = const_cast<char*>("Copy");
    args.authority = 1;
    args.der_encoded.value = ca.data();
    args.der_encoded.len = ca.size();
    ASSERT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), 0);
    rebind();
    sc_path_t new_cdf{};
    for (int i = 0; i < p15->df_count; ++i)
        if (p15->df[i].type == 4) new_cdf = p15->df[i].path;
    ASSERT_EQ(new_cdf.len, 6u);
    // The last file id is in bytes 4 and 5, so 44 followed by at least 10 puts the file in the
    // range; the upper end, FF, is the most a byte can hold and needs no check.
    EXPECT_EQ(new_cdf.value[4], 0x44);
    EXPECT_GE(new_cdf.value[5], 0x10);  // the profile's range 4410..44FF
    // Selecting the old path fails, so the move left no second, outdated directory behind.
    EXPECT_EQ(sc_select_file(card, &old_cdf, nullptr), -1201);
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 4);
    EXPECT_EQ(cert_der(3), ca);
    // The next entry fits the room the move left and is written in place.
    args.label = const_cast<char*>("Copy 2");
    ASSERT_EQ(sc_pkcs15init_store_certificate(p15, profile, &args, nullptr), 0);
    rebind();
    for (int i = 0; i < p15->df_count; ++i)
        if (p15->df[i].type == 4) {
            // sc_compare_path gives 1 for equal paths, unlike memcmp. The same path after a second
            // store means that the directory did not move again.
            EXPECT_EQ(sc_compare_path(&p15->df[i].path, &new_cdf), 1);
        }
    // The three certificates of the demo card and the two copies.
    EXPECT_EQ(sc_pkcs15_get_objects(p15, 0x401, nullptr, 0), 5);
}
