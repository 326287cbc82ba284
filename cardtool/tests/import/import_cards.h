// Cards and files for the import tests: a card with keys waiting for their certificates, the
// keys' own halves for making certificates, an outside CA that issued one card certificate,
// and what ROMINI serves after an import.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "cardmod.h"
#include "key_cert_makers.h"
#include "simcard/card_model.h"

namespace import_test {

using Bytes = std::vector<unsigned char>;

// PIN 1234. Keys 45 (sign) and 46 (decrypt) with certificates issued by the card's CA; 47
// (sign) and 48 (decrypt) without certificates; 49 (sign) with a certificate issued by the
// outside CA, which is not on the card. Built once per program.
const simcard::CardModel& waitingKeysCard();

// The private halves of keys 47, 48 and 49 and the outside CA with its key.
EVP_PKEY* waitingSignKey();
EVP_PKEY* waitingDecryptKey();
EVP_PKEY* outsideCaKey();
X509* outsideCa();
// The card's own CA certificate (the subject of the card's CA).
X509* cardCa();

struct ServedContainer {
    int index = -1;
    bool signature = false;  // the key is a signature key (else key exchange)
    Bytes certificate;       // the container's certificate file
};

// ROMINI (the shared library, through mdhost's host) on the reader: the status of
// CardAcquireContext (0 when it serves the card).
DWORD rominiAcquire(const std::string& reader);
// The containers it lists.
std::vector<ServedContainer> rominiContainers(const std::string& reader);
// ROMINI signs the SHA-1 digest with the container's key (PKCS#1); the signature big-endian.
Bytes rominiSign(const std::string& reader, const ServedContainer& container, const Bytes& digest);
// openssl's verdict: the signature over the digest verifies with the certificate's key.
bool verifiesWithCertificate(const Bytes& certificateDer, const Bytes& digest,
                             const Bytes& signature);

}  // namespace import_test
