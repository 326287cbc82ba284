// Programs nobody here wrote, from Debian, use the module: GnuTLS p11tool, OpenSSH, NSS and
// OpenSSL's pkcs11 engine. One table of shell commands; every signature is verified by OpenSSL
// (or the client's own verifier) with the certificate's public key, every decryption compared
// with the message. Built twice: through pcscd with the virtual card in vpcd's reader (label
// pcsc), and with the card image in each client's process through VAULTIX_CARD_IMAGE (label
// unit, CLIENTS_ON_IMAGE).
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include "simcard/card_image.h"
#include "testing/cards.h"
#include "testing/ci.h"
#include "testing/run_program.h"
#include "testing/temp_environment.h"
#include "testing/vpcd_card.h"

namespace {

struct ClientCase {
    const char* name;
    const char* program;  // the client that must be installed
    const char* script;   // bash, with clients.sh's helpers, $M (module), $W (work folder),
                          // $SIGN_PEM, $DEC_PEM, $CA_PEM
};

// Each script ends with the check that decides the case.
const ClientCase kCases[] = {
    {"P11toolListsTheToken", "p11tool",
     R"sh(p11tool --provider "$M" --list-tokens | grep -q "Label: Vaultix card")sh"},
    {"P11toolListsCertificatesWithoutLogin", "p11tool",
     R"sh(test "$(p11tool --provider "$M" --list-all-certs | grep -c 'X.509 Certificate')" = 3)sh"},
    {"P11toolTestSignPkcs1", "p11tool",
     R"sh(GNUTLS_PIN=1234 p11tool --provider "$M" --login --test-sign \
          "pkcs11:token=Vaultix%20card;object=Signature%20key;type=private" 2>&1 |
        grep -q "Verifying against public key in the token... ok")sh"},
    {"P11toolTestSignPss", "p11tool",
     R"sh(GNUTLS_PIN=1234 p11tool --provider "$M" --login --test-sign --sign-params rsa-pss \
          "pkcs11:token=Vaultix%20card;object=Signature%20key;type=private" 2>&1 |
        grep -q "Verifying against public key in the token... ok")sh"},
    {"SshKeygenListsTheCertificatesKey", "ssh-keygen",
     R"sh(openssl x509 -in "$SIGN_PEM" -pubkey -noout > "$W/sign.spki"
        key=$(ssh-keygen -i -m PKCS8 -f "$W/sign.spki" | cut -d' ' -f2)
        ssh-keygen -D "$M" | grep -q "$key")sh"},
    {"SshAgentSignsWhatSshKeygenVerifies", "ssh-agent",
     R"sh(eval "$(ssh-agent -s -P "$M")" >/dev/null
        trap 'ssh-agent -k >/dev/null' EXIT
        printf '#!/bin/sh\necho 1234\n' > "$W/askpass"; chmod +x "$W/askpass"
        SSH_ASKPASS="$W/askpass" SSH_ASKPASS_REQUIRE=force DISPLAY=:0 ssh-add -s "$M" </dev/null
        openssl x509 -in "$SIGN_PEM" -pubkey -noout > "$W/sign.spki"
        ssh-keygen -i -m PKCS8 -f "$W/sign.spki" > "$W/sign.pub"
        echo "message for ssh" > "$W/ssh-data"
        ssh-keygen -Y sign -f "$W/sign.pub" -n file "$W/ssh-data" 2>/dev/null
        echo "signer $(cat "$W/sign.pub")" > "$W/allowed"
        ssh-keygen -Y verify -f "$W/allowed" -I signer -n file -s "$W/ssh-data.sig" \
          < "$W/ssh-data")sh"},
    {"NssListsCertificatesAndKeys", "certutil",
     R"sh(nss_db
        certutil -L -d "sql:$W/nss" -h all | grep -q "Vaultix card:Signature key"
        test "$(certutil -K -d "sql:$W/nss" -h "Vaultix card" -f "$W/pin" | grep -c rsa)" = 2)sh"},
    // The card has one key to sign and another to decrypt: cmsutil's default S/MIME encryption
    // key preference wants the signing certificate fit to encrypt, or an encryption certificate
    // under its nickname (SEC_ERROR_INADEQUATE_KEY_USAGE otherwise), so the signature names none.
    {"NssCmsSignatureVerifiedByOpenSsl", "cmsutil",
     R"sh(nss_db; echo "message for cms" > "$W/cms-data"
        cmsutil -S -d "sql:$W/nss" -f "$W/pin" -N "Vaultix card:Signature key" -Y NONE \
          -i "$W/cms-data" -o "$W/cms.p7"
        openssl cms -verify -inform DER -in "$W/cms.p7" -CAfile "$CA_PEM" -signer "$W/signer.pem" \
          -out "$W/cms-out"
        cmp "$W/cms-data" "$W/cms-out"
        test "$(openssl x509 -in "$W/signer.pem" -noout -fingerprint -sha256)" = \
          "$(openssl x509 -in "$SIGN_PEM" -noout -fingerprint -sha256)")sh"},
    {"NssCmsDecryptsWhatOpenSslEnveloped", "cmsutil",
     R"sh(nss_db; echo "message for the card" > "$W/env-data"
        openssl cms -encrypt -aes256 -in "$W/env-data" -outform DER -out "$W/env.p7" "$DEC_PEM"
        cmsutil -D -d "sql:$W/nss" -f "$W/pin" -i "$W/env.p7" -o "$W/env-out"
        grep -q "message for the card" "$W/env-out")sh"},
    // TLS client authentication (clients.sh): TLS 1.3 signs with RSA-PSS, TLS 1.2 here with
    // PKCS #1 v1.5; the server checks the signature with the certificate's key.
    {"NssTstclntTls13ClientAuth", "tstclnt", R"sh(nss_db; tls_client_auth tls1.3 RSA-PSS)sh"},
    {"NssTstclntTls12ClientAuth", "tstclnt",
     R"sh(nss_db; tls_client_auth tls1.2 RSA -J rsa_pkcs1_sha256)sh"},
    {"OpenSslEngineSignsPkcs1", "openssl",
     R"sh(echo "message for openssl" > "$W/data"; openssl dgst -sha256 -binary "$W/data" > "$W/hash"
        openssl pkeyutl -engine pkcs11 -keyform engine -sign -in "$W/hash" -out "$W/sig" \
          -inkey "pkcs11:object=Signature%20key;type=private;pin-value=1234" \
          -pkeyopt digest:sha256 2>/dev/null
        openssl pkeyutl -verify -certin -inkey "$SIGN_PEM" -in "$W/hash" -sigfile "$W/sig" \
          -pkeyopt digest:sha256)sh"},
    {"OpenSslEngineSignsPss", "openssl",
     R"sh(echo "message for openssl" > "$W/data"; openssl dgst -sha256 -binary "$W/data" > "$W/hash"
        opts="-pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32"
        openssl pkeyutl -engine pkcs11 -keyform engine -sign -in "$W/hash" -out "$W/sig" \
          -inkey "pkcs11:object=Signature%20key;type=private;pin-value=1234" $opts 2>/dev/null
        openssl pkeyutl -verify -certin -inkey "$SIGN_PEM" -in "$W/hash" -sigfile "$W/sig" $opts)sh"},
    {"OpenSslEngineDecryptsPkcs1", "openssl",
     R"sh(echo "secret for the card" > "$W/msg"
        openssl pkeyutl -encrypt -certin -inkey "$DEC_PEM" -in "$W/msg" -out "$W/ct"
        openssl pkeyutl -engine pkcs11 -keyform engine -decrypt -in "$W/ct" -out "$W/pt" \
          -inkey "pkcs11:object=Encryption%20key;type=private;pin-value=1234" 2>/dev/null
        cmp "$W/msg" "$W/pt")sh"},
    {"OpenSslEngineDecryptsOaepSha256", "openssl",
     R"sh(echo "secret for the card" > "$W/msg"
        opts="-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"
        openssl pkeyutl -encrypt -certin -inkey "$DEC_PEM" -in "$W/msg" -out "$W/ct" $opts
        openssl pkeyutl -engine pkcs11 -keyform engine -decrypt -in "$W/ct" -out "$W/pt" \
          -inkey "pkcs11:object=Encryption%20key;type=private;pin-value=1234" $opts 2>/dev/null
        cmp "$W/msg" "$W/pt")sh"},
};

// The sanitizer runtimes for the clients' processes when the module is built with them.
std::string preload() {
    const std::string runtimes = CLIENT_PRELOAD;
    if (runtimes.empty()) return "";
    return " LD_PRELOAD='" + runtimes +
           "' ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0; export LD_PRELOAD ASAN_OPTIONS";
}

void writePem(const std::filesystem::path& file, const std::vector<uint8_t>& der) {
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x, nullptr);
    FILE* out = std::fopen(file.c_str(), "w");
    ASSERT_NE(out, nullptr);
    PEM_write_X509(out, x);
    std::fclose(out);
    X509_free(x);
}

// One served card for the whole table.
class ClientTest : public ::testing::TestWithParam<ClientCase> {
  protected:
    static void SetUpTestSuite() {
        unsetenv("VAULTIX_CARD_IMAGE");
        unsetenv("VAULTIX_PCSCLITE");
        env_ = new vxtest::TempEnvironment;
        simcard::CardModel card = vxtest::demoCard();
        const auto dir = env_->root();
        const auto image = dir / "card.json";
        simcard::save_image(card, image);
        writePem(dir / "sign.pem", card.find({0x5015, 0x5501})->data);
        writePem(dir / "decrypt.pem", card.find({0x5015, 0x5502})->data);
        writePem(dir / "ca.pem", card.find({0x5015, 0x5503})->data);
#ifdef CLIENTS_ON_IMAGE
        // Each client's own process holds the card; no reader of the system is seen.
        cardEnvironment_ = "VAULTIX_PCSCLITE=none VAULTIX_CARD_IMAGE='" + image.string() + "'";
#else
        vpcd_ = new vxtest::VpcdCard;
        unavailable_ = vpcd_->unavailable();
        if (!unavailable_.empty()) return;
        if (!vpcd_->start(VCARD_PROGRAM, image)) unavailable_ = "the card did not appear in vpcd";
#endif
    }
    static void TearDownTestSuite() {
        delete vpcd_;
        delete env_;
    }

    static vxtest::TempEnvironment* env_;
    static vxtest::VpcdCard* vpcd_;
    static std::string unavailable_;
    static std::string cardEnvironment_;
};

vxtest::TempEnvironment* ClientTest::env_ = nullptr;
vxtest::VpcdCard* ClientTest::vpcd_ = nullptr;
std::string ClientTest::unavailable_;
std::string ClientTest::cardEnvironment_ = "VAULTIX_PCSCLITE=";

TEST_P(ClientTest, Passes) {
    const ClientCase& c = GetParam();
    if (!unavailable_.empty()) VXTEST_UNAVAILABLE(unavailable_);
    int found = -1;
    vxtest::run_command(std::string("command -v ") + c.program + " >/dev/null", &found);
    if (found != 0) VXTEST_UNAVAILABLE(std::string(c.program) + " is not installed");
    const auto work = env_->root() / c.name;
    std::filesystem::create_directories(work);
    const std::string script =
        std::string("set -e; M='") + VAULTIX_PKCS11_MODULE + "' W='" + work.string() +
        "' SIGN_PEM='" + (env_->root() / "sign.pem").string() + "' DEC_PEM='" +
        (env_->root() / "decrypt.pem").string() + "' CA_PEM='" +
        (env_->root() / "ca.pem").string() + "' PKCS11_MODULE_PATH='" + VAULTIX_PKCS11_MODULE +
        "' " + cardEnvironment_ + preload() +
        "; export M W PKCS11_MODULE_PATH VAULTIX_PCSCLITE VAULTIX_CARD_IMAGE; exec 2>&1; . '" +
        CLIENT_HELPERS + "'; " + c.script;
    std::ofstream(work / "case.sh") << script << "\n";
    int status = -1;
    const std::string out = vxtest::run_command("bash " + (work / "case.sh").string(), &status);
    EXPECT_EQ(status, 0) << script << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
