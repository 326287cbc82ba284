// Iteration counts of the PKCS#5 and PKCS#12 password-based algorithms, read from their
// parameters without running them.
#include "kdf_cost.h"

#include <openssl/asn1t.h>
#include <openssl/evp.h>

#include <memory>

namespace keyfiles {
namespace {

// Makes an OpenSSL free function part of the deleter's type, so an Owned pointer needs no function
// passed to its constructor.
template <auto Free>
struct Freer {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
template <typename T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

// A missing, negative or wider than 64-bit count is unknown, which KdfBudget::spend refuses. Zero
// is priced as 1, so no derivation is free.
uint64_t countOf(const ASN1_INTEGER* value) {
    uint64_t n = 0;
    if (!value || !ASN1_INTEGER_get_uint64(&n, value)) return kUnknownCost;
    return n == 0 ? 1 : n;
}

uint64_t product(uint64_t a, uint64_t b) {
    if (a == kUnknownCost || b == kUnknownCost) return kUnknownCost;
    // Tests by division before multiplying, because the product itself would wrap. For a = b =
    // 2^32 the quotient is 2^32 - 1, b is larger, and the result is unknown. The test for zero
    // guards the division.
    if (a != 0 && b > kUnknownCost / a) return kUnknownCost;
    return a * b;
}

// Decodes algorithm parameters into a structure the caller owns. Null when they are absent, not a
// SEQUENCE or malformed, which the callers turn into kUnknownCost.
template <typename T>
T* unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
    if (!parameter || parameter->type != V_ASN1_SEQUENCE) return nullptr;
    return static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter));
}

uint64_t kdfCost(const X509_ALGOR* kdf) {
    if (!kdf) return kUnknownCost;
    switch (OBJ_obj2nid(kdf->algorithm)) {
        case NID_id_pbkdf2: {
            Owned<PBKDF2PARAM, PBKDF2PARAM_free> p(
                unpack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), kdf->parameter));
            return p ? countOf(p->iter) : kUnknownCost;
        }
        case NID_id_scrypt: {
            Owned<SCRYPT_PARAMS, SCRYPT_PARAMS_free> p(
                unpack<SCRYPT_PARAMS>(ASN1_ITEM_rptr(SCRYPT_PARAMS), kdf->parameter));
            if (!p) return kUnknownCost;
            // N = 16384, r = 8, p = 1 cost 131072 and fit the budget; N = 1048576 with the same r
            // and p costs 8388608, more than a whole load may spend.
            return product(product(countOf(p->costParameter), countOf(p->blockSize)),
                           countOf(p->parallelizationParameter));
        }
        default:
            return kUnknownCost;
    }
}

}  // namespace

// PBES2 names its key derivation inside its parameters, so the count comes from there through
// kdfCost. The older algorithms carry the count directly.
uint64_t pbeCost(const X509_ALGOR* algorithm) {
    if (!algorithm) return kUnknownCost;
    const int nid = OBJ_obj2nid(algorithm->algorithm);
    if (nid == NID_pbes2) {
        Owned<PBE2PARAM, PBE2PARAM_free> p(
            unpack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
        return p ? kdfCost(p->keyfunc) : kUnknownCost;
    }
    // PKCS#5 v1 and PKCS#12 algorithms: salt and iteration count.
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr)) return kUnknownCost;
    Owned<PBEPARAM, PBEPARAM_free> p(
        unpack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
    return p ? countOf(p->iter) : kUnknownCost;
}

// The null test must stay ahead of countOf, which would report an absent count as unknown and so
// have the file refused.
uint64_t macCost(const ASN1_INTEGER* iterations) {
    // An absent count is 1.
    return iterations ? countOf(iterations) : 1;
}

bool KdfBudget::spend(uint64_t cost) {
    // Comparing before subtracting keeps the unsigned left_ from wrapping. Three derivations of
    // 600000 leave 200000, so a fourth is refused, while a cost of exactly 200000 still passes.
    if (cost == kUnknownCost || cost > left_) return false;
    left_ -= cost;
    return true;
}

}  // namespace keyfiles
