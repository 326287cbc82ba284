// What the password-based key derivations of a PKCS#12 file cost, known before they run.
#pragma once

#include <openssl/x509.h>

#include <cstdint>

namespace keyfiles {

// The largest total cost of the key derivations one PKCS#12 load may run, in iterations (an
// scrypt derivation costs N * r * p). About a second of work: real files use 2048 or 10000
// iterations for each of their two or three derivations, 600000 at the very most.
inline constexpr uint64_t kMaxPkcs12KdfCost = 2000000;

// The cost of decrypting with the password-based algorithm: its iteration count (at least 1).
// kUnknownCost for an algorithm or parameters that cannot be read, or a count that is not a
// positive number of 64 bits.
inline constexpr uint64_t kUnknownCost = UINT64_MAX;
uint64_t pbeCost(const X509_ALGOR* algorithm);

// The cost of checking the file's MAC (its iteration count), or kUnknownCost.
uint64_t macCost(const ASN1_INTEGER* iterations);

// The derivations one load may still run.
class KdfBudget {
  public:
    // false, spending nothing, when the cost is unknown or more than what is left.
    bool spend(uint64_t cost);

  private:
    uint64_t left_ = kMaxPkcs12KdfCost;
};

}  // namespace keyfiles
