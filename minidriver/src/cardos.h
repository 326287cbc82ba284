// The CardOS command layer: every exchange with the card. Each function builds ISO 7816-4
// command APDUs byte by byte, sends them over T=1 with SCardTransmit and maps the status words to
// a status code (0 = success; only 90 00 is success). Arguments are checked before any command
// is sent, so a refused call costs no card traffic.
#pragma once

#include "cardmod.h"

// Hash algorithm indexes of CardOSSignData: they select the DigestInfo prefix.
#define HASH_ALGO_NONE 0
#define HASH_ALGO_MD2 1
#define HASH_ALGO_MD4 2
#define HASH_ALGO_MD5 3
#define HASH_ALGO_SHA1 4
#define HASH_ALGO_SHA_256 5
#define HASH_ALGO_SHA_384 6
#define HASH_ALGO_SHA_512 7

// Largest modulus the key commands serve, in bytes (4096-bit keys).
#define CARDOS_MAX_MODULUS_BYTES 512

// Reads the 6-byte chip serial (GET DATA 00 CA 01 81 00, response bytes 10 to 15) into pbUid,
// which holds at least cbUid >= 6 bytes. A response of fewer than 16 data bytes is refused
// with SCARD_E_UNEXPECTED.
DWORD CardOSGetGetCardUID(SCARDHANDLE hScard, PBYTE pbUid, DWORD cbUid);

// Selects a file by its path from the master file (00 A4 08 0C, no response data). A missing
// file gives SCARD_E_FILE_NOT_FOUND; an empty or null path, or one longer than 255 bytes,
// SCARD_E_INVALID_PARAMETER.
DWORD CardOSSelectFile(SCARDHANDLE hScard, DWORD cbPath, const BYTE* pa_cFileData);

// Selects pbPath (uiPathLg bytes, may be 0 with a null pbPath) followed by a_ucFile
// (uiFileLg bytes) and reads the file from offset 0 with READ BINARY in chunks of at most 244
// bytes. On entry *pcbData is the capacity of pucOutput and the most that is read; on success
// it is the number of bytes read. The end of the file is met by a short chunk or a failing
// READ BINARY, both success. Errors: a failed selection (SCARD_E_INVALID_PARAMETER), odd path
// lengths or a combined path above 255 bytes, a chunk that would overflow the capacity
// (SCARD_E_UNEXPECTED).
DWORD CardOSReadFile(SCARDHANDLE hScard, DWORD uiPathLg, const BYTE* pbPath, DWORD uiFileLg,
                     const BYTE* a_ucFile, PDWORD pcbData, PBYTE pucOutput);

// Verifies the user PIN (SELECT of its directory when it has one, then VERIFY, padded when the
// PIN entry asks for it) on CARD_DATA.hScard. pcAttemptsRemaining may be null; otherwise it
// receives -1, or x of a 63 Cx answer. Wrong PIN or length: SCARD_W_WRONG_CHV; 69 83:
// SCARD_W_CHV_BLOCKED; no user PIN in the record: SCARD_E_UNEXPECTED.
DWORD CardOSAuthenticatePin(PCARD_DATA pCardData, const BYTE* pbPin, DWORD cbPin,
                            PDWORD pcAttemptsRemaining);

// Verifies the current PIN, replaces it (CHANGE REFERENCE DATA 00 24 01 p2, new value only) and
// verifies the new one, so a successful change leaves the card authenticated.
DWORD CardOSChangePIN(PCARD_DATA pCardData, const BYTE* pbCurrentAuthenticator,
                      DWORD cbCurrentAuthenticator, const BYTE* pbNewAuthenticator,
                      DWORD cbNewAuthenticator, PDWORD pcAttemptsRemaining);

// Raw RSA private-key operation with aPrKeys[bKeyIndex] on the record's card handle: SELECT of
// the key's path, MSE (confidentiality template), PSO DECIPHER. pbToBeDec holds exactly the
// modulus length, most significant byte first; the padding indicator is sent unless dwKeySpec
// is AT_SIGNATURE. *pcbPlain is the capacity of pbPlain on entry and the result length after.
DWORD CardOSDecipherData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD dwKeySpec, DWORD cbToBeDec,
                         const BYTE* pbToBeDec, PDWORD pcbPlain, PBYTE pbPlain);

// Signs with aPrKeys[bKeyIndex]: builds the PKCS #1 v1.5 type-1 block around the DigestInfo
// prefix of iHashAlgo and the data (with HASH_ALGO_NONE and data of the modulus length the data
// is the block), then SELECT, MSE and PSO (COMPUTE DIGITAL SIGNATURE for AT_SIGNATURE, DECIPHER
// with padding indicator for AT_KEYEXCHANGE). The signature is returned least significant byte
// first; *pcbSignature is the capacity of pbSignature on entry and the modulus length after.
// Data that does not fit the block is refused with SCARD_E_INVALID_PARAMETER before any command.
DWORD CardOSSignData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD iHashAlgo, DWORD KeyType,
                     DWORD cbToBeSigned, const BYTE* pbToBeSigned, PDWORD pcbSignature,
                     PBYTE pbSignature);

// Whether cbToBeSigned bytes fit the PKCS #1 v1.5 type-1 block of a key of cbModulus bytes
// behind the DigestInfo prefix of iHashAlgo: at most cbModulus - prefix - 3 bytes, or, without
// a prefix, exactly cbModulus bytes (the data is then the block).
bool CardOSSignDataFits(DWORD iHashAlgo, DWORD cbToBeSigned, DWORD cbModulus);
