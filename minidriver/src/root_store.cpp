// The "msroots" root store: the card's CA certificates as PKCS #7, through CryptoAPI.
#include "key_usage.h"
#include "md_card_data.h"
#include "md_log.h"
#include "md_memory.h"

#include "cardos.h"

namespace {

const char* const kTag = "CreateMSRoots";
constexpr DWORD kHeaderLength = 4;  // 30 82 hi lo
// Saving as PKCS #7 needs the message encoding as well as the certificate encoding.
constexpr DWORD kEncoding = PKCS_7_ASN_ENCODING | X509_ASN_ENCODING;

// Opens an in-memory store on construction. A failed open leaves h null, which the user of the
// object must test.
struct Store {
    HCERTSTORE h = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    ~Store() {
        // The force flag frees the store's memory even if certificate contexts from it are still
        // open.
        if (h != nullptr) CertCloseStore(h, CERT_CLOSE_STORE_FORCE_FLAG);
    }
};

struct CertContext {
    PCCERT_CONTEXT p;
    ~CertContext() {
        if (p != nullptr) CertFreeCertificateContext(p);
    }
};

// Reads one CA certificate from the card into the entry: its first 4 bytes give the length.
// The entry keeps the bytes only when the whole certificate was read, so a failed read is
// tried again on the next request.
DWORD ReadRootCertificate(PCARD_DATA pCardData, MD_ROOT_CERT* pRoot) {
    LogMessage(MD_LOG_TRACE, kTag, "Read root certificate from card");
    BYTE abHeader[kHeaderLength];
    // Goes in as the number of bytes wanted and is compared afterwards with what was read.
    DWORD cbRead = kHeaderLength;
    DWORD dwResult = CardOSReadFile(pCardData->hScard, 0, nullptr, pRoot->cbPath, pRoot->pbPath,
                                    &cbRead, abHeader);
    if (dwResult == 0 && cbRead != kHeaderLength) dwResult = SCARD_E_UNEXPECTED;
    if (dwResult != 0) {
        LogMessage(MD_LOG_TRACE, kTag, "CardOSReadFile CERT Length NOK [%d]", (int)dwResult);
        return dwResult;
    }
    // The header's length excludes the header itself: 30 82 02 B8 gives 0x02B8 = 696, plus 4 = 700
    // bytes to read.
    DWORD cbCert = ((DWORD)abHeader[2] << 8 | abHeader[3]) + kHeaderLength;
    // Only a SEQUENCE with a two-byte length is accepted, because other length forms would put the
    // length bytes elsewhere.
    if (abHeader[0] != 0x30 || abHeader[1] != 0x82) {
        LogMessage(MD_LOG_TRACE, kTag, "Invalid Cert Length [%d]", (int)cbCert);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    LogMessage(MD_LOG_TRACE, kTag, "Root certificate length [%d]", (int)cbCert);
    PBYTE pbCert = (PBYTE)pCardData->pfnCspAlloc(cbCert);
    if (pbCert == nullptr) {
        LogMessage(MD_LOG_TRACE, kTag, "Error allocating memory for certificate");
        return ERROR_INSUFFICIENT_BUFFER;
    }
    LogMessage(MD_LOG_TRACE, kTag, "Read Root certificate");
    cbRead = cbCert;
    // Reads from the start of the file again, so the block holds the header too and is a complete
    // certificate.
    dwResult = CardOSReadFile(pCardData->hScard, 0, nullptr, pRoot->cbPath, pRoot->pbPath, &cbRead,
                              pbCert);
    // A short read counts as a failure, so a truncated certificate does not reach the entry.
    if (dwResult == 0 && cbRead != cbCert) dwResult = SCARD_E_UNEXPECTED;
    if (dwResult != 0) {
        LogMessage(MD_LOG_TRACE, kTag, "CardOSReadFile CERT NOK [%d]", (int)dwResult);
        pCardData->pfnCspFree(pbCert);
        return dwResult;
    }
    // The entry takes over the block here. AddRoots takes a non-zero cbCert as the sign that
    // pbCert is filled, so the two must be set together.
    pRoot->pbCert = pbCert;
    pRoot->cbCert = cbCert;
    return 0;
}

// Puts each listed root into the store, reading from the card only those not yet held. The first
// failure ends the loop, but roots read before it stay in their entries for the next request.
DWORD AddRoots(PCARD_DATA pCardData, HCERTSTORE hStore) {
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    // The second bound keeps r inside aRoots even if the count is larger.
    for (int r = 0; r < pMd->iRootCount && r < MD_MAX_ROOTS; ++r) {
        MD_ROOT_CERT& root = pMd->aRoots[r];
        if (root.cbCert == 0) {
            DWORD dwResult = ReadRootCertificate(pCardData, &root);
            if (dwResult != 0) return dwResult;
        }
        LogMessage(MD_LOG_TRACE, kTag, "Create cert context [%d]", r);
        // The context lasts for one pass of the loop; the store keeps its own, so freeing this one
        // is harmless.
        CertContext cert{CertCreateCertificateContext(X509_ASN_ENCODING, root.pbCert, root.cbCert)};
        if (cert.p == nullptr) {
            LogMessage(MD_LOG_ERROR, kTag, "CertCreateCertificateContext() returned [0x%x]",
                       (unsigned)GetLastError());
            return SCARD_E_UNEXPECTED;
        }
        LogMessage(MD_LOG_TRACE, kTag, "ADD cert context to store [%d]", r);
        // A certificate listed twice replaces its earlier copy instead of failing.
        if (!CertAddCertificateContextToStore(hStore, cert.p, CERT_STORE_ADD_REPLACE_EXISTING,
                                              nullptr)) {
            LogMessage(MD_LOG_ERROR, kTag, "CertAddCertificateContextToStore() returned [0x%x]",
                       (unsigned)GetLastError());
            return SCARD_E_UNEXPECTED;
        }
    }
    return 0;
}

DWORD SaveStore(PCARD_DATA pCardData, HCERTSTORE hStore, PDWORD pcbData, PBYTE* ppbData) {
    CRYPT_DATA_BLOB blob = {0, nullptr};
    // With a null pbData this call only reports the size needed in cbData.
    if (!CertSaveStore(hStore, kEncoding, CERT_STORE_SAVE_AS_PKCS7, CERT_STORE_SAVE_TO_MEMORY,
                       &blob, 0)) {
        LogMessage(MD_LOG_ERROR, kTag, "CertSaveStore() returned [0x%x]", (unsigned)GetLastError());
        return SCARD_E_UNEXPECTED;
    }
    // A size of zero takes the same path as a failed allocation and ends in SCARD_E_NO_MEMORY.
    blob.pbData = blob.cbData == 0 ? nullptr : (BYTE*)pCardData->pfnCspAlloc(blob.cbData);
    if (blob.pbData == nullptr) {
        LogMessage(MD_LOG_ERROR, kTag, "Error allocating memory for [*ppbMSRoots]");
        return SCARD_E_NO_MEMORY;
    }
    // The second call writes the data. If it fails, the block is freed here, as the caller's
    // outputs have not been set.
    if (!CertSaveStore(hStore, kEncoding, CERT_STORE_SAVE_AS_PKCS7, CERT_STORE_SAVE_TO_MEMORY,
                       &blob, 0)) {
        LogMessage(MD_LOG_ERROR, kTag, "CertSaveStore() returned [0x%x]", (unsigned)GetLastError());
        pCardData->pfnCspFree(blob.pbData);
        return SCARD_E_UNEXPECTED;
    }
    *pcbData = blob.cbData;
    *ppbData = blob.pbData;
    LogMessage(MD_LOG_TRACE, kTag, "Cert blob size = [%d]", (int)blob.cbData);
    LogMessage(MD_LOG_TRACE, kTag, "Cert blob      = [%X]", (unsigned)(ULONG_PTR)blob.pbData);
    return 0;
}

}  // namespace

// Each step runs only while dwResult is 0, so LogExit sees the result on every path. On success
// the caller owns the block in *ppbData.
DWORD CreateMSRoots(PCARD_DATA pCardData, PDWORD pcbData, PBYTE* ppbData) {
    LogEnter(kTag);
    LogMessage(MD_LOG_TRACE, kTag, "Open cert memory store");
    DWORD dwResult = 0;
    // Closed when the function returns, after SaveStore has written its contents to a separate
    // block.
    Store store;
    if (store.h == nullptr) {
        LogMessage(MD_LOG_ERROR, kTag, "CertOpenStore returned [0x%x]", (unsigned)GetLastError());
        dwResult = SCARD_E_UNEXPECTED;
    }
    if (dwResult == 0) dwResult = AddRoots(pCardData, store.h);
    if (dwResult == 0) dwResult = SaveStore(pCardData, store.h, pcbData, ppbData);
    LogExit(kTag, dwResult);
    return dwResult;
}
