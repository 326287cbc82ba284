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

// Provider (NTE) codes.
#define NTE_BAD_KEYSET ((LONG)0x80090016)
#define NTE_EXISTS ((LONG)0x8009000F)
#define NTE_FAIL ((LONG)0x80090020)
#define NTE_SYS_ERR ((LONG)0x80090021)
#define NTE_NO_MEMORY ((LONG)0x8009000E)

// Key types (dwKeySpec) and the provider type of the RSA full provider.
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2
#define PROV_RSA_FULL 1

// Certificate properties. CERT_KEY_PROV_INFO_PROP_ID takes a CRYPT_KEY_PROV_INFO; every other
// settable property a CRYPT_DATA_BLOB. CERT_SHA1_HASH_PROP_ID is computed when not set.
#define CERT_KEY_PROV_INFO_PROP_ID 2
#define CERT_SHA1_HASH_PROP_ID 3
#define CERT_HASH_PROP_ID CERT_SHA1_HASH_PROP_ID
#define CERT_FRIENDLY_NAME_PROP_ID 11
#define CERT_SET_PROPERTY_INHIBIT_PERSIST_FLAG 0x40000000
#define CERT_SET_PROPERTY_IGNORE_PERSIST_ERROR_FLAG 0x80000000

// The first byte of the key usage extension.
#define CERT_DIGITAL_SIGNATURE_KEY_USAGE 0x80
#define CERT_NON_REPUDIATION_KEY_USAGE 0x40
#define CERT_KEY_ENCIPHERMENT_KEY_USAGE 0x20
#define CERT_DATA_ENCIPHERMENT_KEY_USAGE 0x10
#define CERT_KEY_AGREEMENT_KEY_USAGE 0x08
#define CERT_KEY_CERT_SIGN_KEY_USAGE 0x04
#define CERT_CRL_SIGN_KEY_USAGE 0x02

typedef struct _CRYPT_KEY_PROV_PARAM {
    DWORD dwParam;
    BYTE* pbData;
    DWORD cbData;
    DWORD dwFlags;
} CRYPT_KEY_PROV_PARAM, *PCRYPT_KEY_PROV_PARAM;

typedef struct _CRYPT_KEY_PROV_INFO {
    LPWSTR pwszContainerName;
    LPWSTR pwszProvName;
    DWORD dwProvType;
    DWORD dwFlags;
    DWORD cProvParam;
    PCRYPT_KEY_PROV_PARAM rgProvParam;
    DWORD dwKeySpec;
} CRYPT_KEY_PROV_INFO, *PCRYPT_KEY_PROV_INFO;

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

// The current user's system store of that name ("MY", "CA", "ROOT", or any other name, which is
// created), kept in the registry under HKEY_CURRENT_USER
// "Software\Microsoft\SystemCertificates\<name>\Certificates": one subkey per certificate,
// named by its SHA-1 thumbprint in upper-case hex, whose REG_BINARY value "Blob" holds the
// certificate and its properties (platform/README.md gives the layout). Every add and every
// property change is written through at once, so the store outlives the process. A name that is
// empty or holds a backslash gives null with E_INVALIDARG; a registry failure its Win32 code.
HCERTSTORE WINAPI CertOpenSystemStoreA(HCRYPTPROV_LEGACY hProv, LPCSTR szSubsystemProtocol);

// The store's next certificate after pPrevCertContext (the first one for null), with a reference
// for the caller; pPrevCertContext is freed. Past the last one: null with CRYPT_E_NOT_FOUND.
PCCERT_CONTEXT WINAPI CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                  PCCERT_CONTEXT pPrevCertContext);
PCCERT_CONTEXT WINAPI CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext);

// Sets (null pvData: removes) a property of the context. The properties belong to the certificate
// as this context's store holds it, so every context of the same store entry sees them; adding
// the context to another store copies them. In a system store the change is written through;
// a failed write gives FALSE unless CERT_SET_PROPERTY_IGNORE_PERSIST_ERROR_FLAG is set.
// Unknown flag bits are ignored, as on Windows.
BOOL WINAPI CertSetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                              DWORD dwFlags, const void* pvData);
// The property in the CryptoAPI output convention (null pvData asks for the size, a short buffer
// gives ERROR_MORE_DATA); a CRYPT_KEY_PROV_INFO comes with its texts and parameters in the same
// buffer. A property that is not set: FALSE with CRYPT_E_NOT_FOUND.
BOOL WINAPI CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                              void* pvData, DWORD* pcbData);

// The key usage extension's bits: TRUE with the first cbKeyUsage bytes (zero-filled past the
// extension's own bytes); without the extension FALSE with the last error 0; a malformed
// extension FALSE with CRYPT_E_ASN1_BADTAG.
BOOL WINAPI CertGetIntendedKeyUsage(DWORD dwCertEncodingType, PCERT_INFO pCertInfo,
                                    BYTE* pbKeyUsage, DWORD cbKeyUsage);

#ifdef __cplusplus
}
#endif
