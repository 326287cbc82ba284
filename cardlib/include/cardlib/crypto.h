// Private-key operations of a bound card.
#pragma once

#include "cardlib/pkcs15.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_ALGORITHM_RSA_RAW 0x01
#define SC_ALGORITHM_RSA_PAD_PKCS1 0x02
#define SC_ALGORITHM_RSA_HASH_NONE 0x10
#define SC_ALGORITHM_RSA_HASH_SHA1 0x20

// Signs with the private key object. Flags 0x22: in is a 20-byte SHA-1 hash, the PKCS#1 block
// with its DigestInfo is built here; 0x02 or 0x12: in is already the DigestInfo; 0x01: in is the
// whole block. The signature length, or a negative code.
int sc_pkcs15_compute_signature(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                                unsigned long flags, const u8* in, size_t inlen, u8* out,
                                size_t outlen);
// Deciphers with the private key. Flags 0x02: the PKCS#1 padding is removed here; 0x01: the raw
// result. The plaintext length, or a negative code.
int sc_pkcs15_decipher(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key,
                       unsigned long flags, const u8* in, size_t inlen, u8* out, size_t outlen);
// Whether the card holds the key its entry names: the key's DF selected and the key set for
// its use (MANAGE SECURITY ENVIRONMENT), which changes nothing stored and needs no PIN. 0, or
// SC_ERROR_OBJECT_NOT_FOUND when the card has no key with the entry's reference.
int sc_pkcs15_check_key(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* key);

#ifdef __cplusplus
}
#endif
