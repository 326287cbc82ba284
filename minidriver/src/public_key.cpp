// The public key blob of a container's certificate, through CryptoAPI.
#include <string.h>

#include "key_usage.h"
#include "md_log.h"

namespace {

// BLOBHEADER has two single bytes and a reserved WORD before aiKeyAlg, which thus starts at byte
// 4. It is little-endian, and CALG_RSA_SIGN (0x2400) and CALG_RSA_KEYX (0xA400) differ only in
// byte 5.
constexpr size_t kAlgIdByte = 5;  // second byte of BLOBHEADER.aiKeyAlg
constexpr BYTE kAlgSign = 0x24;   // CALG_RSA_SIGN
constexpr BYTE kAlgKeyx = 0xA4;   // CALG_RSA_KEYX

// Frees the certificate context when it goes.
struct CertContext {
    PCCERT_CONTEXT p;
    ~CertContext() {
        if (p != nullptr) CertFreeCertificateContext(p);
    }
};

// Returns a block of the host allocator to it when it goes, unless released.
struct HostBlock {
    PCARD_DATA pCardData;
    PBYTE pb;
    ~HostBlock() {
        if (pb != nullptr) pCardData->pfnCspFree(pb);
    }
};

}  // namespace

// Decodes the certificate's RSA key into a work block, sets the algorithm to match dwKeySpec and
// gives the host a copy. The outputs are written only on success, and the host then owns the
// block.
DWORD GetPubKey(PCARD_DATA pCardData, DWORD dwKeySpec, DWORD cbCert, const BYTE* pbCert,
                PDWORD pcbPubKey, PBYTE* ppbPubKey) {
    const char* tag = "GetPubKey";
    CertContext cert{CertCreateCertificateContext(X509_ASN_ENCODING, pbCert, cbCert)};
    if (cert.p == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "CertCreateCertificateContext() returned [0x%02x]",
                   (unsigned)GetLastError());
        return SCARD_E_UNEXPECTED;
    }
    // This refers to memory of the certificate context, so cert must outlive both decode calls.
    const CRYPT_BIT_BLOB& key = cert.p->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    DWORD cbBlob = 0;
    // A null buffer asks for the size only. The blob must be longer than 5 bytes, or the algorithm
    // byte patched below would lie outside it.
    if (!CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, key.pbData, key.cbData, 0,
                           nullptr, &cbBlob) ||
        cbBlob <= kAlgIdByte) {
        LogMessage(MD_LOG_ERROR, tag, "CryptDecodeObjectEx() returned [0x%02x]",
                   (unsigned)GetLastError());
        return SCARD_E_UNEXPECTED;
    }
    HostBlock work{pCardData, (PBYTE)pCardData->pfnCspAlloc(cbBlob)};
    if (work.pb == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Error allocating memory for [pbPK]");
        return SCARD_E_UNEXPECTED;
    }
    if (!CryptDecodeObject(X509_ASN_ENCODING, RSA_CSP_PUBLICKEYBLOB, key.pbData, key.cbData, 0,
                           work.pb, &cbBlob)) {
        LogMessage(MD_LOG_ERROR, tag, "CryptDecodeObjectEx() returned [0x%02x]",
                   (unsigned)GetLastError());
        return SCARD_E_UNEXPECTED;
    }
    // Any dwKeySpec other than AT_SIGNATURE is treated as key exchange.
    work.pb[kAlgIdByte] = dwKeySpec == AT_SIGNATURE ? kAlgSign : kAlgKeyx;

    // The work block is freed by its destructor on return, so the result needs a block of its own.
    PBYTE pbOut = (PBYTE)pCardData->pfnCspAlloc(cbBlob);
    if (pbOut == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Error allocating memory for [*ppbPubKey]");
        return SCARD_E_UNEXPECTED;
    }
    memcpy(pbOut, work.pb, cbBlob);
    *pcbPubKey = cbBlob;
    *ppbPubKey = pbOut;
    return 0;
}
