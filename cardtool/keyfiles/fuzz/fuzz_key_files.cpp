// Arbitrary bytes as the files the import and the certificate update read. The first byte picks
// the loader: a PKCS#12 file (password "1234"), a certificate file named ".pem", or one named
// ".cer"; the rest is the file. What a loader accepts must be whole: every certificate record's
// DER decodes and is within the limit, and a key's components are where it says.
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keyfiles/codes.h"
#include "keyfiles/loaders.h"
#include "keyfiles/public_keys.h"
#include "vxfuzz/scratch_folder.h"

namespace {

const std::string& folder() {
    static const vxfuzz::ScratchFolder folder("vaultix-fuzz-keyfiles");
    return folder.path();
}

std::string writeFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = folder() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

void checkCertificate(const sc_pkcs15init_certargs_t* cert) {
    if (cert == nullptr || cert->der_encoded.value == nullptr) __builtin_trap();
    const size_t length = cert->der_encoded.len;
    if (length == 0 || length > keyfiles::kMaxCertificateDer) __builtin_trap();
    const unsigned char* p = cert->der_encoded.value;
    X509* decoded = d2i_X509(nullptr, &p, static_cast<long>(length));
    if (decoded == nullptr) __builtin_trap();
    X509_free(decoded);
}

void checkList(const keyfiles::CertList& list) {
    if (!list || keyfiles::certListSize(list) == 0) __builtin_trap();
    for (size_t i = 0; list[i] != nullptr; ++i)
        checkCertificate(list[i]);
}

void loadPkcs12(const uint8_t* data, size_t size) {
    keyfiles::KeyArgs key;
    keyfiles::CertList certs;
    if (keyfiles::loadPkcs12File(writeFile("file.p12", data, size).c_str(), "1234", key, certs) !=
        0) {
        if (key || certs) __builtin_trap();  // a failure leaves the outputs empty
        return;
    }
    checkList(certs);
    if (!key || key->algorithm != SC_ALGORITHM_RSA || certs[0]->authority != 0) __builtin_trap();
    const sc_pkcs15_bignum_t* parts[] = {&key->rsa.modulus, &key->rsa.exponent, &key->rsa.d,
                                         &key->rsa.p,       &key->rsa.q,        &key->rsa.iqmp,
                                         &key->rsa.dmp1,    &key->rsa.dmq1};
    for (const sc_pkcs15_bignum_t* part : parts)
        if (part->len != 0 && part->data == nullptr) __builtin_trap();
}

void loadCertificate(const char* name, const uint8_t* data, size_t size) {
    std::vector<uint8_t> der;
    keyfiles::X509Ptr x509;
    keyfiles::CertList certs;
    if (keyfiles::loadCertFile(writeFile(name, data, size).c_str(), &der, x509, &certs) != 0) {
        if (x509 || certs || !der.empty()) __builtin_trap();
        return;
    }
    checkList(certs);
    if (!x509 || keyfiles::comparePublicKeys(x509.get(), der.data(), der.size()) < 0)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
        case 0:
            loadPkcs12(data + 1, size - 1);
            break;
        case 1:
            loadCertificate("cert.pem", data + 1, size - 1);
            break;
        default:
            loadCertificate("cert.cer", data + 1, size - 1);
            break;
    }
    return 0;
}
