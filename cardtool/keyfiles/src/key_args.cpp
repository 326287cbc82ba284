// An RSA key into key arguments: eight unsigned big-endian components.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"

namespace keyfiles {
namespace {

// Clears the number before freeing it, since most of the components are private key material.
struct BnClearFree {
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};

// Copies one named component; (bits + 7) / 8 bytes, at least one byte for zero.
int component(EVP_PKEY* pkey, const char* name, sc_pkcs15_bignum_t& out) {
    // Must start null: OpenSSL then allocates the number, and bn below owns it.
    BIGNUM* raw = nullptr;
    if (!EVP_PKEY_get_bn_param(pkey, name, &raw)) return kNotRsa;
    std::unique_ptr<BIGNUM, BnClearFree> bn(raw);
    const size_t len = static_cast<size_t>(BN_num_bytes(bn.get()));
    // calloc(0) may return null, which the next line would take for lack of memory.
    out.data = static_cast<u8*>(std::calloc(len ? len : 1, 1));
    if (!out.data) return kOutOfMemory;
    out.len = len;
    // Writes without leading zeros, so components vary in length: the exponent 65537 has 17 bits
    // and becomes the three bytes 01 00 01.
    BN_bn2bin(bn.get(), out.data);
    return 0;
}

}  // namespace

// Leaves label and usage zeroed for loadPkcs12File to set. If a component is missing, key wipes
// and frees those already copied and out stays empty.
int rsaKeyToArgs(EVP_PKEY* pkey, KeyArgs& out) {
    out.reset();
    if (!pkey || EVP_PKEY_get_base_id(pkey) != EVP_PKEY_RSA) return kNotRsa;
    KeyArgs key(static_cast<sc_pkcs15init_prkeyargs_t*>(std::calloc(1, sizeof(*out))));
    if (!key) return kOutOfMemory;
    key->algorithm = SC_ALGORITHM_RSA;
    auto& k = key->rsa;
    // The pairing must hold: the coefficient is the inverse of the second factor modulo the first,
    // and each exponent belongs to the factor of the same number. Swapping two slots would give a
    // key that computes wrong results.
    const struct {
        const char* name;
        sc_pkcs15_bignum_t* slot;
    } parts[] = {
        {OSSL_PKEY_PARAM_RSA_N, &k.modulus},
        {OSSL_PKEY_PARAM_RSA_E, &k.exponent},
        {OSSL_PKEY_PARAM_RSA_D, &k.d},
        {OSSL_PKEY_PARAM_RSA_FACTOR1, &k.p},
        {OSSL_PKEY_PARAM_RSA_FACTOR2, &k.q},
        {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &k.iqmp},
        {OSSL_PKEY_PARAM_RSA_EXPONENT1, &k.dmp1},
        {OSSL_PKEY_PARAM_RSA_EXPONENT2, &k.dmq1},
    };
    for (const auto& part : parts) {
        const int r = component(pkey, part.name, *part.slot);
        if (r < 0) return r;
    }
    out = std::move(key);
    return 0;
}

}  // namespace keyfiles
