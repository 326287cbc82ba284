// Key containers and root certificates: how the card's PKCS#15 certificates and private keys
// become the host's containers (one per user certificate), and the "msroots" store.
// A certificate pairs with the keys carrying its whole iD; when no key does, with the keys whose
// iD starts with the same byte.
#pragma once

#include "cardmod.h"

// Usage masks over MD_PRKEY.dwUsage.
#define KEY_USAGE_EXCHANGE 0x122   // decrypt, unwrap, derive
#define KEY_USAGE_SIGNATURE 0x20C  // sign, signRecover, nonRepudiation

// Sets dwSigKeyBits or dwKxKeyBits of every certificate entry from the keys paired with it: a
// single key that can only sign makes a signature container, anything else a key exchange
// container; no matching key leaves both 0. Always returns 0.
DWORD AddKeyUsage(PCARD_DATA pCardData);

// The first key paired with the container's certificate whose usage fits the key spec (any
// KEY_USAGE_EXCHANGE flag for AT_KEYEXCHANGE, any KEY_USAGE_SIGNATURE flag for AT_SIGNATURE).
// SCARD_E_NO_KEY_CONTAINER for a container index not below iCertCount or no fitting key;
// SCARD_E_INVALID_PARAMETER for another key spec.
DWORD GetKeyIndexByUsage(PCARD_DATA pCardData, BYTE bContainerIndex, DWORD dwKeySpec,
                         PBYTE pbKeyIndex);

// The PUBLICKEYBLOB of a DER certificate's RSA key, aiKeyAlg CALG_RSA_SIGN for AT_SIGNATURE and
// CALG_RSA_KEYX otherwise, in a new pfnCspAlloc block. 0 or SCARD_E_UNEXPECTED; nothing
// survives a failure.
DWORD GetPubKey(PCARD_DATA pCardData, DWORD dwKeySpec, DWORD cbCert, const BYTE* pbCert,
                PDWORD pcbPubKey, PBYTE* ppbPubKey);

// Builds the root store, PKCS #7, from the card's CA certificates, reading each from the card
// the first time only, into a new pfnCspAlloc block. A CA certificate whose read fails is read
// again on the next request; on failure both out-parameters are left untouched.
DWORD CreateMSRoots(PCARD_DATA pCardData, PDWORD pcbData, PBYTE* ppbData);
