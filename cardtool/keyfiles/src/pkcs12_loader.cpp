// PKCS#12 files: the RSA key, its user certificate and the CA certificates.
#include <openssl/bio.h>
#include <openssl/pkcs12.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "cert_usage.h"
#include "file_bytes.h"
#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"
#include "pkcs12_parse.h"

namespace keyfiles {
namespace {

int parse(const FileBytes& file, const char* password, Pkcs12Contents& out) {
    // BIO_new_mem_buf takes an int length, so a larger size would not survive the cast.
    if (file.size() > static_cast<size_t>(INT32_MAX)) return kNotDecoded;
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
    if (!bio) return kNoMemoryStream;
    std::unique_ptr<PKCS12, void (*)(PKCS12*)> p12(d2i_PKCS12_bio(bio.get(), nullptr), PKCS12_free);
    if (!p12) return kNotDecoded;
    const int r = parsePkcs12(p12.get(), password, out);
    if (r < 0) return r;
    // parsePkcs12 can succeed without a key or certificate. The key is tested first because a
    // certificate is only matched against a key: without one, cert is null too and kNoUserCert
    // would mislead.
    if (!out.key) return kNoPrivateKey;
    if (!out.cert) return kNoUserCert;
    if (EVP_PKEY_get_base_id(out.key) != EVP_PKEY_RSA) return kNotRsa;
    return 0;
}

int buildList(X509* user, STACK_OF(X509) * ca, CertList& out) {
    const int cas = ca ? sk_X509_num(ca) : 0;
    // Room for the user certificate, the CAs and the null end marker. Two CAs give four slots: 0
    // the user, 1 and 2 the CAs, 3 null.
    CertList list(static_cast<sc_pkcs15init_certargs_t**>(
        std::calloc(static_cast<size_t>(cas) + 2, sizeof(sc_pkcs15init_certargs_t*))));
    if (!list) return kOutOfMemory;
    for (int i = 0; i <= cas; ++i) {
        X509* cert = i == 0 ? user : sk_X509_value(ca, i - 1);
        if (!cert) return kOutOfMemory;
        CertArgs args;
        const int r = certToArgs(cert, args);
        // The certificate was already decoded from the file, so a failure to encode it again is
        // not reported as a wrong format or password.
        if (r < 0) return r == kNotDecoded ? kOutOfMemory : r;
        // Position decides, replacing what certToArgs read from the certificate: a CA without
        // basic constraints still gets 1, and a user certificate that claims to be a CA gets 0.
        args->authority = i == 0 ? 0 : 1;
        list[i] = args.release();
    }
    out = std::move(list);
    return 0;
}

}  // namespace

// A null password is treated as an empty one. key and certs are handed over together at the end,
// so a failure leaves both empty.
int loadPkcs12File(const char* path, const char* password, KeyArgs& key, CertList& certs) {
    key.reset();
    certs.reset();
    initOpenSsl();
    FileBytes file;
    int r = readFileBytes(path, file);
    if (r < 0) return r;
    Pkcs12Contents parsed;
    r = parse(file, password ? password : "", parsed);
    if (r < 0) return r;
    CertList list;
    r = buildList(parsed.cert, parsed.ca, list);
    if (r < 0) return r;
    KeyArgs args;
    r = rsaKeyToArgs(parsed.key, args);
    if (r < 0) return r;
    // Set only after rsaKeyToArgs, which replaces the whole record.
    args->x509_usage = keyUsageBits(parsed.cert);
    // A copy, because the key record and the list each free their own label. list[0] exists
    // whenever buildList succeeds.
    args->label = strdup(list[0]->label);
    if (!args->label) return kOutOfMemory;
    key = std::move(args);
    certs = std::move(list);
    return 0;
}

}  // namespace keyfiles
