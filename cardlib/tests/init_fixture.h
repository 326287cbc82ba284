// A card bound for writing: the kit's profile installed in a temporary folder, found through
// ConfigFile and opensc.conf as on an installed machine, and the user PIN in the key cache.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "card_fixture.h"
#include "cardlib/pin.h"
#include "cardlib/pkcs15init.h"
#include "platform/win32.h"

namespace cardlib_test {

// The kit's profile in a temporary folder, found through ConfigFile and opensc.conf.
inline void install_profile() {
    std::filesystem::path dir = temp_root() / "install";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "opensc.conf")
        << "app default {\n\tprofile_dir = \"" << dir.string() << "\";\n}\n";
    std::filesystem::copy_file(
        std::filesystem::path(VAULTIX_SOURCE_DIR) / "cardlib" / "cardos.profile",
        dir / "cardos.profile", std::filesystem::copy_options::overwrite_existing);
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\TavroVaultix\\OpenSC", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    const std::string conf = (dir / "opensc.conf").string();
    RegSetValueExA(key, "ConfigFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(conf.c_str()),
                   static_cast<DWORD>(conf.size() + 1));
    RegCloseKey(key);
}

// The user PIN of the demo cards in the key cache, as the tool puts it there.
inline void cache_user_pin() {
    sc_path_t mf;
    sc_format_path("3F00", &mf);
    sc_keycache_put_pin(&mf, 1, reinterpret_cast<const u8*>("1234"));
}

class InitCardTest : public CardTest {
  protected:
    void SetUp() override {
        CardTest::SetUp();
        bind(vxtest::demoCard());
        install_profile();
        cache_user_pin();
        ASSERT_EQ(sc_pkcs15init_bind(card, "pkcs15", 0, &profile), 0);
    }
    void TearDown() override {
        sc_pkcs15init_unbind(profile);
        sc_keycache_clear();
        CardTest::TearDown();
    }

    sc_profile* profile = nullptr;
};

}  // namespace cardlib_test
