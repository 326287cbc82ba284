// Reading PKCS#12 files and single certificate files into the card-init records. The loaders
// never touch the card. Every result is 0 or a code of keyfiles/codes.h; on failure the
// outputs are left empty.
#pragma once

#include <cstdint>
#include <vector>

#include "keyfiles/records.h"

namespace keyfiles {

// Reads a PKCS#12 file with its password: the RSA key into key (label: the user
// certificate's, X.509 usage: its key-usage bits, 0 without the extension) and the
// certificates into certs (entry 0 the user certificate with authority 0, then the CA
// certificates in the file's order with authority 1). Files of older tools (RC2, 3DES) are read
// as well as AES ones. 0, -19001, -19002, -19003, -19004, -19005, -19008 or -1404.
int loadPkcs12File(const char* path, const char* password, KeyArgs& key, CertList& certs);

// Reads one certificate: PEM when the name ends in ".pem" (any case), DER otherwise. The
// certificate object through x509; its DER into der when given; a list of the certificate and
// the end marker into certs when given. 0, -19001, -19002, -19008 or -1404.
int loadCertFile(const char* path, std::vector<uint8_t>* der, X509Ptr& x509, CertList* certs);

// One certificate record: label from the subject's common name (at most 49 bytes of UTF-8; the
// one-line subject when there is no common name), X.509 usage from the key-usage extension,
// authority from basic constraints, the DER in a buffer of its size. 0, -19002, -19008 or -1404.
int certToArgs(X509* cert, CertArgs& out);

// The eight RSA components as unsigned big-endian numbers, algorithm RSA. 0, -19005 or -1404.
int rsaKeyToArgs(EVP_PKEY* pkey, KeyArgs& out);

// Loads OpenSSL's default and legacy providers into the default library context, once per
// process. The loaders call it; a program may call it earlier.
void initOpenSsl();

}  // namespace keyfiles
