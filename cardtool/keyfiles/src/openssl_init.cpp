// OpenSSL set-up for the loaders: the legacy provider beside the default one.
#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <mutex>

#include "keyfiles/loaders.h"

namespace keyfiles {

// PKCS#12 files from older tools and Windows encrypt with RC2 and 3DES, which OpenSSL 3 keeps
// in its legacy provider. Loading any provider stops the default one from loading by itself,
// so both are loaded, into the default library context that PKCS12_parse uses. The providers
// stay loaded for the life of the process.
void initOpenSsl() {
    static std::once_flag once;
    std::call_once(once, [] {
        OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
        OSSL_PROVIDER_load(nullptr, "default");
        OSSL_PROVIDER_load(nullptr, "legacy");  // absent: only modern files can be read
    });
}

}  // namespace keyfiles
