// opensc-pkcs11-tv.dll under Wine, placed as installfinish leaves it: in the system folder,
// with OpenSSL's DLL in the installation folder that the registry names. A Windows client in a
// folder of its own loads it by name and signs on the card image VAULTIX_CARD_IMAGE names; the
// signature is checked here by OpenSSL with the certificate the client read.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <filesystem>

#include "simcard/card_image.h"
#include "testing/cards.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wine_program_test.h"

namespace fs = std::filesystem;

namespace {

std::string windowsPath(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (char& c : s)
        if (c == '/') c = '\\';
    return s;
}

bool verifies(const std::string& certDer, const std::string& signature) {
    const auto* p = reinterpret_cast<const unsigned char*>(certDer.data());
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(certDer.size()));
    if (!cert) return false;
    EVP_PKEY* key = X509_get_pubkey(cert);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const unsigned char message[] = {'m', 'e', 's', 's', 'a', 'g', 'e'};
    const bool ok = key && ctx &&
                    EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                                     signature.size(), message, sizeof message) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    X509_free(cert);
    return ok;
}

class Pkcs11Wine : public vxtest::WineProgramTest {
  protected:
    Pkcs11Wine() : WineProgramTest("pkcs11/pkcs11_sign_client.exe") {}
};

TEST_F(Pkcs11Wine, ClientSignsWithTheModuleFromTheSystemFolder) {
    const fs::path build = fs::path(VAULTIX_MINGW_X64_DIR) / "pkcs11";
    vxtest::TempDir work;
    fs::copy_file(build / "opensc-pkcs11-tv.dll",
                  prefix_->drive_c("windows/system32/opensc-pkcs11-tv.dll"),
                  fs::copy_options::overwrite_existing);
    fs::create_directories(prefix_->drive_c("Vaultix"));
    fs::copy_file(build / "install-folder/libcrypto-3-x64.dll",
                  prefix_->drive_c("Vaultix/libcrypto-3-x64.dll"),
                  fs::copy_options::overwrite_existing);
    ASSERT_TRUE(prefix_->reg_add("HKLM\\SOFTWARE\\TavroVaultix", "InstallDir", "C:\\Vaultix"));
    // The client alone in its folder: nothing of the module's build folder is found beside it.
    const fs::path client = work.path() / "client" / "pkcs11_sign_client.exe";
    fs::create_directories(client.parent_path());
    fs::copy_file(program_, client);
    simcard::save_image(vxtest::demoCard(), work.path() / "card.json");
    vxtest::ScopedEnv image("VAULTIX_CARD_IMAGE", windowsPath(work.path() / "card.json"));

    const auto result =
        prefix_->run({client.string(), "opensc-pkcs11-tv.dll", "1234", windowsPath(work.path())});
    ASSERT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("interface: PKCS 11 2.40"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("token: Vaultix card"), std::string::npos) << result.output;
    EXPECT_TRUE(verifies(vxtest::read_file(work.path() / "cert.der"),
                         vxtest::read_file(work.path() / "signature.bin")));
}

}  // namespace
