// Owning pointers for the OpenSSL objects the CryptoAPI stand-in uses.
#pragma once

#include <memory>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

namespace vaultix::crypt {

// The free function is part of the type, so the deleter has no state and a pointer cannot be
// paired with the wrong one.
template <auto Free>
struct OsslDeleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

using X509Ptr = std::unique_ptr<X509, OsslDeleter<X509_free>>;
using PKCS7Ptr = std::unique_ptr<PKCS7, OsslDeleter<PKCS7_free>>;
using BignumPtr = std::unique_ptr<BIGNUM, OsslDeleter<BN_free>>;

// Frees the elements along with the stack. OsslDeleter passes one argument, hence this wrapper
// around the two-argument call.
inline void freeAsn1Sequence(ASN1_SEQUENCE_ANY* seq) {
    sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
}
using Asn1SequencePtr = std::unique_ptr<ASN1_SEQUENCE_ANY, OsslDeleter<freeAsn1Sequence>>;

}  // namespace vaultix::crypt
