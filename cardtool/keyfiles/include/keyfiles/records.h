// Owners of the card-init records the loaders build: key arguments, certificate arguments and
// null-terminated certificate lists, and of OpenSSL certificates.
#pragma once

#include <openssl/x509.h>

#include <memory>

#include "cardlib/pkcs15init.h"

namespace keyfiles {

// Frees every record of the list, their DER buffers and labels, and the array. Null is fine.
void freeCertList(sc_pkcs15init_certargs_t** list);
// Wipes and frees the eight key components and the label, then frees the record. Null is fine.
void freeKeyArgs(sc_pkcs15init_prkeyargs_t* key);
// Frees one certificate record built by certToArgs.
void freeCertArgs(sc_pkcs15init_certargs_t* cert);

struct CertListFree {
    void operator()(sc_pkcs15init_certargs_t** list) const { freeCertList(list); }
};
struct KeyArgsFree {
    void operator()(sc_pkcs15init_prkeyargs_t* key) const { freeKeyArgs(key); }
};
struct CertArgsFree {
    void operator()(sc_pkcs15init_certargs_t* cert) const { freeCertArgs(cert); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

// Entry 0, 1, ... then a null entry. The records belong to the list.
using CertList = std::unique_ptr<sc_pkcs15init_certargs_t*[], CertListFree>;
using KeyArgs = std::unique_ptr<sc_pkcs15init_prkeyargs_t, KeyArgsFree>;
using CertArgs = std::unique_ptr<sc_pkcs15init_certargs_t, CertArgsFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Replaces a record's label (key or certificate arguments) with a copy of text, wiping and
// freeing the old one, as the import does with the Name field. 0 or -1404 (label unchanged).
int replaceLabel(char** label, const char* text);

// The number of records before the end marker.
size_t certListSize(const CertList& list);

}  // namespace keyfiles
