// Releasing the card-init records the loaders allocate (calloc/malloc, so C callers can
// hold them too). Key components and labels are wiped first.
#include <cstdlib>
#include <cstring>

#include "keyfiles/records.h"
#include "platform/win32.h"

namespace keyfiles {
namespace {

// The caller passes the length because free needs none and cannot tell it. SecureZeroMemory is
// used since a plain memset just before free may be optimised away.
void wipeAndFree(void* p, size_t n) {
    if (!p) return;
    SecureZeroMemory(p, n);
    std::free(p);
}

void freeNumber(sc_pkcs15_bignum_t& n) {
    wipeAndFree(n.data, n.len);
    // Resets pointer and length together, so the struct no longer refers to the freed bytes.
    n = {};
}

}  // namespace

void freeCertArgs(sc_pkcs15init_certargs_t* cert) {
    if (!cert) return;
    if (cert->label) wipeAndFree(cert->label, std::strlen(cert->label));
    std::free(cert->der_encoded.value);
    std::free(cert);
}

void freeCertList(sc_pkcs15init_certargs_t** list) {
    if (!list) return;
    for (size_t i = 0; list[i]; ++i)
        freeCertArgs(list[i]);
    std::free(list);
}

void freeKeyArgs(sc_pkcs15init_prkeyargs_t* key) {
    if (!key) return;
    auto& k = key->rsa;
    for (sc_pkcs15_bignum_t* n :
         {&k.modulus, &k.exponent, &k.d, &k.p, &k.q, &k.iqmp, &k.dmp1, &k.dmq1})
        freeNumber(*n);
    if (key->label) wipeAndFree(key->label, std::strlen(key->label));
    // The struct is wiped last, because the pointers and lengths in it are needed to release its
    // parts.
    SecureZeroMemory(key, sizeof *key);
    std::free(key);
}

int replaceLabel(char** label, const char* text) {
    if (!label) return -1404;
    // The copy is made before the old label goes, so a failed allocation leaves the label
    // unchanged, and text may even point into the old label.
    char* copy = strdup(text ? text : "");
    if (!copy) return -1404;
    if (*label) wipeAndFree(*label, std::strlen(*label));
    *label = copy;
    return 0;
}

size_t certListSize(const CertList& list) {
    size_t n = 0;
    while (list && list[n])
        ++n;
    return n;
}

}  // namespace keyfiles
