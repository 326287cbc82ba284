// Card initialisation: writing objects to a bound card as its card profile lays them out.
#pragma once

#include "cardlib/pkcs15.h"

#ifdef __cplusplus
extern "C" {
#endif

// The card profile read from <profile_dir>/cardos.profile (see cardlib/cardos.profile).
struct sc_profile;

// Certificate arguments: what sc_pkcs15init_store_certificate writes.
typedef struct sc_pkcs15init_certargs {
    sc_pkcs15_id_t id;  // empty: the next free identifier is chosen
    char* label;        // may be null
    unsigned long x509_usage;
    int authority;
    struct {
        u8* value;
        size_t len;
    } der_encoded;
} sc_pkcs15init_certargs_t;

// An unsigned big-endian number.
typedef struct sc_pkcs15_bignum {
    u8* data;
    size_t len;
} sc_pkcs15_bignum_t;

#define SC_ALGORITHM_RSA 0

// Key arguments: what the key store operations write. The components are read, never kept.
typedef struct sc_pkcs15init_prkeyargs {
    sc_pkcs15_id_t id;         // empty: SHA-1 of the modulus; set to the identifier used
    sc_pkcs15_id_t auth_id;    // the PIN that protects the key
    char* label;               // may be null
    unsigned long x509_usage;  // OpenSSL key-usage bits (digitalSignature 0x80 ...)
    int algorithm;             // SC_ALGORITHM_RSA
    struct {
        sc_pkcs15_bignum_t modulus, exponent, d, p, q, iqmp, dmp1, dmq1;
    } rsa;
} sc_pkcs15init_prkeyargs_t;

// Finds the configuration through the registry value "ConfigFile" of
// HKEY_LOCAL_MACHINE\SOFTWARE\TavroVaultix\OpenSC, takes profile_dir of "app default" and
// loads the card profile there. -1201 when the value, the configuration or the profile is
// missing. The profile name must be "pkcs15".
int sc_pkcs15init_bind(sc_card_t* card, const char* name, const char* profile_option,
                       struct sc_profile** profile);
void sc_pkcs15init_unbind(struct sc_profile* profile);

// Imports the private key into a new key file (PUT KEY), writes its public key to a new
// file, and adds the PrKDF and PuKDF entries. The new private key object through out.
// SC_ERROR_OBJECT_ALREADY_EXISTS, with nothing written, when a private key with the
// identifier (given, or the SHA-1 of the modulus, set into args->id) is on the card already.
// A failed step ends the store and takes back what it wrote, as far as the card lets it.
int sc_pkcs15init_store_private_key(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                    sc_pkcs15init_prkeyargs_t* args, sc_pkcs15_object_t** out);
// Non-zero when the card needs a key that signs and a key that deciphers stored apart. The
// card's key files take both uses, so this is 0 for every key.
int sc_pkcs15init_requires_restrictive_usage(sc_pkcs15_card_t* p15card,
                                             const sc_pkcs15init_prkeyargs_t* args,
                                             unsigned int flags);
// Stores the key twice under one identifier: once for signing, once for deciphering. Refused
// like sc_pkcs15init_store_private_key when the identifier is taken.
int sc_pkcs15init_store_split_key(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                  sc_pkcs15init_prkeyargs_t* args, sc_pkcs15_object_t** sign_out,
                                  sc_pkcs15_object_t** decrypt_out);

// Writes the certificate to the next free certificate file and adds its CDF entry. The new
// object through out (may be null); valid until the binding is released. Any size up to the
// card's largest file.
int sc_pkcs15init_store_certificate(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                    const sc_pkcs15init_certargs_t* args, sc_pkcs15_object_t** out);
// Replaces the certificate's DER: in its file with one command when it fits, otherwise in a
// new file that the CDF entry names before the old file is deleted. An interruption at any
// step leaves the old or the new certificate on the card, never none.
int sc_pkcs15init_update_certificate(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                     sc_pkcs15_object_t* cert, const u8* der, size_t der_len);
// Removes the object's directory entry, then deletes its file. The object is gone from the
// binding afterwards (pointers to it become invalid). When the entry cannot be written the
// object stays, listed and valid; when only the file cannot be deleted the result is that
// error, the object is unlisted and its file is left unused on the card. Refused, with nothing
// written, as sc_pkcs15init_check_deletion refuses.
int sc_pkcs15init_delete_object(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                sc_pkcs15_object_t* obj);
// Deletes the objects as sc_pkcs15init_delete_object does (the entry, then the file), after
// finding every object's own file once as sc_pkcs15init_check_deletion does: a refused object
// leaves the card as it was, and its index comes back through refused (may be null; count when
// no object was refused). A directory at a time, in the order its first object comes: its
// entries go in one rewrite, then their files. Stops at the first failure; the objects deleted
// before it are gone from the binding. An object given twice is refused as an argument.
int sc_pkcs15init_delete_objects(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                 sc_pkcs15_object_t* const* objs, size_t count, size_t* refused);
// Whether sc_pkcs15init_delete_object may delete the object; reads the card, writes nothing.
// The file goes with the object only when it is an elementary file of the object's own kind (a
// key file for a private key, a transparent file for a public key or a certificate) that no
// other object and no directory file (EF.DIR, the ODF, TokenInfo, the files the ODF lists)
// names. 0 when allowed (also when the path is shorter than a DF and a file identifier, or its
// file is missing: then only the entry goes); SC_ERROR_NOT_ALLOWED when the path names anything
// else or the object has no file of its own kind; the code of a directory that could not be
// read at bind (its objects might name the file); SC_ERROR_OBJECT_NOT_FOUND for an object that
// no directory of the binding lists; or the card's code.
int sc_pkcs15init_check_deletion(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj);
// Whether a store of certificates (and, with with_key, a private key) may begin; sends no
// command. Every write refuses a card whose structure is not wholly known: the code of a
// directory that could not be read or decoded at bind, or SC_ERROR_INVALID_ASN1_OBJECT for an
// ODF that names one file for two directories. A store also needs a CDF (and a PrKDF):
// SC_ERROR_FILE_NOT_FOUND without one. An import checks before its first write, so that a
// refusal leaves the card as it was.
int sc_pkcs15init_check_store(sc_pkcs15_card_t* p15card, int with_key);

#ifdef __cplusplus
}
#endif
