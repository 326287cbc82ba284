// The CryptoAPI subset the kit uses, implemented over OpenSSL 3.
#pragma once

#include "platform/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTPROV_LEGACY;
typedef void* HCERTSTORE;

typedef struct _CRYPTOAPI_BLOB {
    DWORD cbData;
    BYTE* pbData;
} CRYPT_INTEGER_BLOB, *PCRYPT_INTEGER_BLOB, CRYPT_OBJID_BLOB, CERT_NAME_BLOB, *PCERT_NAME_BLOB,
    CRYPT_DATA_BLOB, *PCRYPT_DATA_BLOB, CRYPT_DER_BLOB, CRYPT_HASH_BLOB;

typedef struct _CRYPT_BIT_BLOB {
    DWORD cbData;
    BYTE* pbData;
    DWORD cUnusedBits;
} CRYPT_BIT_BLOB, *PCRYPT_BIT_BLOB;

typedef struct _CRYPT_ALGORITHM_IDENTIFIER {
    LPSTR pszObjId;
    CRYPT_OBJID_BLOB Parameters;
} CRYPT_ALGORITHM_IDENTIFIER, *PCRYPT_ALGORITHM_IDENTIFIER;

typedef struct _CERT_PUBLIC_KEY_INFO {
    CRYPT_ALGORITHM_IDENTIFIER Algorithm;
    CRYPT_BIT_BLOB PublicKey;
} CERT_PUBLIC_KEY_INFO, *PCERT_PUBLIC_KEY_INFO;

typedef struct _CERT_EXTENSION {
    LPSTR pszObjId;
    BOOL fCritical;
    CRYPT_OBJID_BLOB Value;
} CERT_EXTENSION, *PCERT_EXTENSION;

typedef struct _CERT_INFO {
    DWORD dwVersion;
    CRYPT_INTEGER_BLOB SerialNumber;
    CRYPT_ALGORITHM_IDENTIFIER SignatureAlgorithm;
    CERT_NAME_BLOB Issuer;
    FILETIME NotBefore;
    FILETIME NotAfter;
    CERT_NAME_BLOB Subject;
    CERT_PUBLIC_KEY_INFO SubjectPublicKeyInfo;
    CRYPT_BIT_BLOB IssuerUniqueId;
    CRYPT_BIT_BLOB SubjectUniqueId;
    DWORD cExtension;
    PCERT_EXTENSION rgExtension;
} CERT_INFO, *PCERT_INFO;

typedef struct _CERT_CONTEXT {
    DWORD dwCertEncodingType;
    BYTE* pbCertEncoded;
    DWORD cbCertEncoded;
    PCERT_INFO pCertInfo;
    HCERTSTORE hCertStore;
} CERT_CONTEXT, *PCERT_CONTEXT;
typedef const CERT_CONTEXT* PCCERT_CONTEXT;

typedef struct _PUBLICKEYSTRUC {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
} BLOBHEADER, PUBLICKEYSTRUC;

typedef struct _RSAPUBKEY {
    DWORD magic;
    DWORD bitlen;
    DWORD pubexp;
} RSAPUBKEY;

#define X509_ASN_ENCODING 0x00000001
#define PKCS_7_ASN_ENCODING 0x00010000

#define RSA_CSP_PUBLICKEYBLOB ((LPCSTR)(ULONG_PTR)19)

#define PUBLICKEYBLOB 0x6
#define CUR_BLOB_VERSION 2
#define CALG_RSA_SIGN 0x00002400
#define CALG_RSA_KEYX 0x0000a400

#define CERT_STORE_PROV_MEMORY ((LPCSTR)(ULONG_PTR)2)
#define CERT_STORE_CREATE_NEW_FLAG 0x00002000

#define CERT_STORE_ADD_NEW 1
#define CERT_STORE_ADD_USE_EXISTING 2
#define CERT_STORE_ADD_REPLACE_EXISTING 3
#define CERT_STORE_ADD_ALWAYS 4
#define CERT_STORE_ADD_REPLACE_EXISTING_INHERIT_PROPERTIES 5
#define CERT_STORE_ADD_NEWER 6
#define CERT_STORE_ADD_NEWER_INHERIT_PROPERTIES 7

#define CERT_STORE_SAVE_AS_STORE 1
#define CERT_STORE_SAVE_AS_PKCS7 2
#define CERT_STORE_SAVE_TO_FILE 1
#define CERT_STORE_SAVE_TO_MEMORY 2

#define CERT_CLOSE_STORE_FORCE_FLAG 0x00000001
#define CERT_CLOSE_STORE_CHECK_FLAG 0x00000002

#define CRYPT_E_EXISTS ((LONG)0x80092005)
#define CRYPT_E_NOT_FOUND ((LONG)0x80092004)
#define CRYPT_E_ASN1_BADTAG ((LONG)0x8009310B)
#define CRYPT_E_BAD_ENCODE ((LONG)0x80092002)
#define CRYPT_E_PENDING_CLOSE ((LONG)0x8009200F)
#define CRYPT_E_ASN1_LARGE ((LONG)0x80093104)
#define E_INVALIDARG ((LONG)0x80070057)

// Decodes one X.509 DER certificate; null and GetLastError on failure (E_INVALIDARG when the
// certificate part of the encoding type is not X509_ASN_ENCODING, CRYPT_E_ASN1_BADTAG for bytes
// that are not exactly one certificate). The context owns copies of everything it points to and
// stays valid until freed, whatever becomes of the stores it was added to.
PCCERT_CONTEXT WINAPI CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                   const BYTE* pbCertEncoded, DWORD cbCertEncoded);
BOOL WINAPI CertFreeCertificateContext(PCCERT_CONTEXT pCertContext);

// Only RSA_CSP_PUBLICKEYBLOB: the RSAPublicKey DER of a certificate's key into a BLOBHEADER,
// RSAPUBKEY ("RSA1") and the little-endian modulus. Null pvStructInfo asks for the size; a short
// buffer gives FALSE with ERROR_MORE_DATA and the size needed.
BOOL WINAPI CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType,
                              const BYTE* pbEncoded, DWORD cbEncoded, DWORD dwFlags,
                              void* pvStructInfo, DWORD* pcbStructInfo);

// Only CERT_STORE_PROV_MEMORY.
HCERTSTORE WINAPI CertOpenStore(LPCSTR lpszStoreProvider, DWORD dwEncodingType,
                                HCRYPTPROV_LEGACY hCryptProv, DWORD dwFlags, const void* pvPara);
// Certificates are the same when their encodings are; ADD_NEW refuses a present one
// (CRYPT_E_EXISTS), ADD_NEWER keeps the one with the later NotBefore.
BOOL WINAPI CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                             DWORD dwAddDisposition,
                                             PCCERT_CONTEXT* ppStoreContext);
// Only CERT_STORE_SAVE_AS_PKCS7 to CERT_STORE_SAVE_TO_MEMORY (pvSaveToPara a CRYPT_DATA_BLOB*):
// a degenerate SignedData holding the certificates. A null pbData asks for the size.
BOOL WINAPI CertSaveStore(HCERTSTORE hCertStore, DWORD dwEncodingType, DWORD dwSaveAs,
                          DWORD dwSaveTo, void* pvSaveToPara, DWORD dwFlags);
// Releases the handle and the store's references; contexts handed out stay valid until freed,
// whatever the flags. With CERT_CLOSE_STORE_CHECK_FLAG, FALSE and CRYPT_E_PENDING_CLOSE tell
// that such contexts still exist (the store is closed all the same).
BOOL WINAPI CertCloseStore(HCERTSTORE hCertStore, DWORD dwFlags);

#ifdef __cplusplus
}
#endif
