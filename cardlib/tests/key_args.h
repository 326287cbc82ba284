// Key arguments filled from an OpenSSL key, as the tool's file loading fills them.
#pragma once

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "cardlib/pkcs15init.h"

namespace cardlib_test {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The key is generated on the first call and then shared by the whole program, so a certificate
// made from it in one call matches the key imported in another.
inline const Key& rsa_key() {
    static Key key(EVP_RSA_gen(1024), EVP_PKEY_free);
    return key;
}

// Owns the component buffers of the key arguments.
struct KeyArgs {
    sc_pkcs15init_prkeyargs_t args{};
    // args holds plain pointers into these buffers, so this object must outlive every use of args,
    // and a copy of it would still point into the original's buffers.
    std::vector<std::vector<u8>> parts;

    explicit KeyArgs(EVP_PKEY* key) {
        const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
                               OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
                               OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
                               OSSL_PKEY_PARAM_RSA_EXPONENT1, OSSL_PKEY_PARAM_RSA_EXPONENT2};
        // Kept in the same order as names: entry i here receives the parameter named by entry i
        // there, so the two lists must change together.
        sc_pkcs15_bignum_t* slots[] = {&args.rsa.modulus, &args.rsa.exponent, &args.rsa.d,
                                       &args.rsa.p,       &args.rsa.q,        &args.rsa.iqmp,
                                       &args.rsa.dmp1,    &args.rsa.dmq1};
        parts.reserve(8);
        for (int i = 0; i < 8; ++i) {
            BIGNUM* bn = nullptr;
            // A null bn makes OpenSSL allocate the number, which is why each round frees it.
            EVP_PKEY_get_bn_param(key, names[i], &bn);
            parts.emplace_back(static_cast<size_t>(BN_num_bytes(bn)));
            BN_bn2bin(bn, parts.back().data());
            BN_clear_free(bn);
            *slots[i] = {parts.back().data(), parts.back().size()};
        }
        args.algorithm = SC_ALGORITHM_RSA;
        args.label = const_cast<char*>("Imported key");
        args.x509_usage = 254;
    }
};

}  // namespace cardlib_test
