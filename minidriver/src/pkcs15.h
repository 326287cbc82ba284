// Decoders for the subset of PKCS#15 (ISO/IEC 7816-15) the cards carry: the first application
// of EF.DIR, TokenInfo, ODF, AODF entries (PINs), CDF entries (X.509 certificates) and
// PrKDF entries (RSA keys). The structures live only during a card load: they are zero-filled
// before use, hold private heap copies of byte strings, and the pkcs15_clear_* steps release the
// copies and zero-fill them again. Decoders return 0 or a negative DER_E_* code (or -1 where a
// required element is missing).
#pragma once

#include "der_reader.h"

// First application template (61) of EF.DIR.
typedef struct _P15_DIRINFO {
    P15_BYTES aid;    // 4F
    P15_BYTES label;  // 50
    P15_BYTES path;   // 51, the application path
    P15_BYTES ddo;    // 73
} P15_DIRINFO;

typedef struct _P15_TOKENINFO {
    P15_BYTES version;
    P15_BYTES serialNumber;
    P15_BYTES manufacturerID;
    P15_BYTES label;
    P15_BYTES issuerId;
    P15_BYTES holderId;
    P15_BYTES lastUpdate;
    P15_BYTES preferredLanguage;
} P15_TOKENINFO;

// Choice numbers of the ODF entries.
#define P15_ODF_PRIVATE_KEYS 0
#define P15_ODF_CERTIFICATES 4
#define P15_ODF_AUTH_OBJECTS 8
#define P15_ODF_ENTRIES 9

typedef struct _P15_ODF {
    P15_BYTES path[P15_ODF_ENTRIES];
} P15_ODF;

// CommonObjectAttributes.
typedef struct _P15_COMMON_ATTRS {
    P15_BYTES label;
    BYTE flags;
    P15_BYTES authId;
    P15_BYTES userConsent;
} P15_COMMON_ATTRS;

typedef struct _P15_AUTH_OBJECT {
    P15_COMMON_ATTRS common;
    DWORD pinFlags;
    BYTE pinType;
    BYTE minLength;
    BYTE storedLength;
    BYTE maxLength;
    BYTE pinReference;
    BYTE padChar;
    P15_BYTES path;
} P15_AUTH_OBJECT;

typedef struct _P15_PRKEY_OBJECT {
    P15_COMMON_ATTRS common;
    P15_BYTES iD;
    DWORD usage;
    BYTE native;
    BYTE accessFlags;
    BYTE keyReference;
    P15_BYTES path;
    DWORD modulusLength;
} P15_PRKEY_OBJECT;

typedef struct _P15_CERT_OBJECT {
    P15_COMMON_ATTRS common;
    P15_BYTES iD;
    BYTE authority;
    P15_BYTES path;
} P15_CERT_OBJECT;

// The first element of the file must be an application template (61), else -1.
int pkcs15_decode_dirinfo(const BYTE* data, DWORD length, P15_DIRINFO* pInfo);
// A SEQUENCE starting with an INTEGER and an OCTET STRING, else -2.
int pkcs15_decode_tokeninfo(const BYTE* data, DWORD length, P15_TOKENINFO* pInfo);
// The result is that of the authObjects ([8]) search: an ODF without it fails.
int pkcs15_decode_odf(const BYTE* data, DWORD length, P15_ODF* pOdf);
// Entry n (from 1); a missing entry or zero padding gives DER_E_NOT_FOUND.
int pkcs15_decode_aodf_entry(const BYTE* data, DWORD length, int n, P15_AUTH_OBJECT* pAuth);
// The first entry.
int pkcs15_decode_aodf(const BYTE* data, DWORD length, P15_AUTH_OBJECT* pAuth);
// Entry n (from 1). A missing entry or zero padding gives -5; an entry that is not a SEQUENCE
// (another key or certificate type) gives an empty structure and 0.
int pkcs15_decode_prkdf_entry(const BYTE* data, DWORD length, int n, P15_PRKEY_OBJECT* pKey);
int pkcs15_decode_cdf_entry(const BYTE* data, DWORD length, int n, P15_CERT_OBJECT* pCert);

void pkcs15_clear_dirinfo(P15_DIRINFO* pInfo);
void pkcs15_clear_tokeninfo(P15_TOKENINFO* pInfo);
void pkcs15_clear_odf(P15_ODF* pOdf);
void pkcs15_clear_aodf(P15_AUTH_OBJECT* pAuth);
void pkcs15_clear_prkdf(P15_PRKEY_OBJECT* pKey);
void pkcs15_clear_cdf(P15_CERT_OBJECT* pCert);
