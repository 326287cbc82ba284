// Matching a single certificate to the card: a key without a certificate that proves it holds
// the certificate's private half, or a certificate the CA issued.
#pragma once

#include <openssl/x509.h>

#include <string_view>

#include "cardlib/pkcs15.h"

namespace cardtool {

// Among the card's first 20 private keys, the first that has no certificate and passes the
// card test (a signature for a signing key, else a decipherment) with the certificate's
// public key. 0 and its identifier in *matched; -1503 when no key passes; -1407 without a
// user PIN; the failing code of the lock or the PIN verification.
int findKeyForCert(sc_pkcs15_card_t* p15card, std::string_view pin, X509* x509,
                   sc_pkcs15_id_t* matched);

// The card signs a fixed digest with the key; 0 when the public key verifies it, -1503 when
// not, the card's code when it refused.
int testKeyBySignature(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                       EVP_PKEY* publicKey);
// A fixed message enciphered with the public key; 0 when the card deciphers it back, -1503
// when not, the card's code when it refused.
int testKeyByDecipher(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                      EVP_PKEY* publicKey);

// A CA certificate belongs on the card when it issued one of the card's first 20 certificates
// (after the first issued one, only CA certificates are looked at) and none of them has its
// subject. 0, -2301 (same subject on the card) or -2302 (issued none, or no certificates).
int checkCaCert(sc_pkcs15_card_t* p15card, X509* x509);

}  // namespace cardtool
