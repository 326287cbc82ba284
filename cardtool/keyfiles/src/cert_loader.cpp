// Single certificate files, PEM or DER by the file name.
#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdlib>
#include <memory>

#include "cert_usage.h"
#include "file_bytes.h"
#include "keyfiles/codes.h"
#include "keyfiles/file_names.h"
#include "keyfiles/loaders.h"

namespace keyfiles {
namespace {

// The stream reads the file's bytes in place, so file must outlive it. Only the name picks the
// format: "CARD.PEM" is read as PEM, while PEM text in a .crt file goes to the DER reader and
// gives kNotDecoded.
int decode(const char* path, const FileBytes& file, X509Ptr& out) {
    std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(file.data(), static_cast<int>(file.size())), BIO_free);
    if (!bio) return kNoMemoryStream;
    out.reset(endsWithNoCase(path, ".pem") ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                           : d2i_X509_bio(bio.get(), nullptr));
    return out ? 0 : kNotDecoded;
}

// Copies the malloc'd encoding into a vector, so that loadCertFile's caller has nothing to free by
// hand.
int derOf(X509* cert, std::vector<uint8_t>& der) {
    uint8_t* buf = nullptr;
    size_t len = 0;
    const int r = encodeCertificate(cert, &buf, &len);
    if (r < 0) return r;
    der.assign(buf, buf + len);
    std::free(buf);
    return 0;
}

int listOf(X509* cert, CertList& out) {
    // Two zeroed slots: the record and the null end marker that freeCertList and certListSize rely
    // on.
    CertList list(
        static_cast<sc_pkcs15init_certargs_t**>(std::calloc(2, sizeof(sc_pkcs15init_certargs_t*))));
    if (!list) return kOutOfMemory;
    CertArgs args;
    const int r = certToArgs(cert, args);
    if (r < 0) return r;
    // The list takes over the record here; without the release both owners would free it.
    list[0] = args.release();
    out = std::move(list);
    return 0;
}

}  // namespace

// der and certs may be null when the caller does not want them. The outputs are cleared first and
// filled only after the last step that returns a code, so an error code leaves them all empty and
// never a mix of old and new.
int loadCertFile(const char* path, std::vector<uint8_t>* der, X509Ptr& x509, CertList* certs) {
    x509.reset();
    if (der) der->clear();
    if (certs) certs->reset();
    initOpenSsl();
    FileBytes file;
    int r = readFileBytes(path, file);
    if (r < 0) return r;
    X509Ptr cert;
    r = decode(path, file, cert);
    if (r < 0) return r;
    std::vector<uint8_t> bytes;
    if (der && (r = derOf(cert.get(), bytes)) < 0) return r;
    CertList list;
    if (certs && (r = listOf(cert.get(), list)) < 0) return r;
    if (der) *der = std::move(bytes);
    if (certs) *certs = std::move(list);
    x509 = std::move(cert);
    return 0;
}

}  // namespace keyfiles
