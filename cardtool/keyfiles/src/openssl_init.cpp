// OpenSSL set-up for the loaders: the legacy provider beside the default one.
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include "keyfiles/loaders.h"

namespace keyfiles {
namespace {

// The loaded providers, unloaded at exit (before OpenSSL's own clean-up, which registered
// itself earlier), so that nothing of them is left behind.
struct Providers {
    OSSL_PROVIDER* standard = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
    Providers() {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        standard = OSSL_PROVIDER_load(nullptr, "default");
        legacy = OSSL_PROVIDER_load(nullptr, "legacy");  // absent: only modern files are read
    }
    ~Providers() {
        if (legacy) OSSL_PROVIDER_unload(legacy);
        if (standard) OSSL_PROVIDER_unload(standard);
    }
    Providers(const Providers&) = delete;
    Providers& operator=(const Providers&) = delete;
};

}  // namespace

// PKCS#12 files from older tools and Windows encrypt with RC2 and 3DES, which OpenSSL 3 keeps
// in its legacy provider. Loading any provider stops the default one from loading by itself,
// so both are loaded, into the default library context that PKCS12_parse uses. Once per
// process (a function-local static is made once, also across threads).
void initOpenSsl() {
    static const Providers providers;
    (void)providers;
}

}  // namespace keyfiles
