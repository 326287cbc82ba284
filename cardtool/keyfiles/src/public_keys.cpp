// Public key equality of two certificates.
#include "keyfiles/public_keys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <climits>
#include <memory>

#include "keyfiles/codes.h"

namespace keyfiles {

int comparePublicKeys(X509* x509, const uint8_t* der, size_t length) {
    if (!x509 || !der || length > INT_MAX) return kNotDecoded;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(der, static_cast<int>(length)),
                                            BIO_free);
    if (!bio) return kNoMemoryStream;
    std::unique_ptr<X509, void (*)(X509*)> other(d2i_X509_bio(bio.get(), nullptr), X509_free);
    if (!other) return kNotDecoded;
    // X509_get0_pubkey: the certificates keep the keys, nothing to release.
    EVP_PKEY* a = X509_get0_pubkey(x509);
    EVP_PKEY* b = X509_get0_pubkey(other.get());
    if (!a || !b || EVP_PKEY_get_base_id(a) != EVP_PKEY_get_base_id(b)) return 1;
    const int type = EVP_PKEY_get_base_id(a);
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_DSA) return 1;
    // For DSA this compares the parameters p, q, g and the public value y: keys that only
    // share parameters (common in a DSA domain) are different keys.
    return EVP_PKEY_eq(a, b) == 1 ? 0 : 1;
}

}  // namespace keyfiles
