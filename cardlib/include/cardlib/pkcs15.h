// The PKCS#15 application of a card: binding, the objects of its directories, certificates
// and the directory decoders.
#pragma once

#include "cardlib/file.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_PKCS15_CARD_MAGIC 0x10203040

// Object types: class in the high byte.
#define SC_PKCS15_TYPE_CLASS_MASK 0xF00
#define SC_PKCS15_TYPE_PRKEY 0x100
#define SC_PKCS15_TYPE_PRKEY_RSA 0x101
#define SC_PKCS15_TYPE_PUBKEY 0x200
#define SC_PKCS15_TYPE_PUBKEY_RSA 0x201
#define SC_PKCS15_TYPE_CERT 0x400
#define SC_PKCS15_TYPE_CERT_X509 0x401
#define SC_PKCS15_TYPE_DATA_OBJECT 0x500
#define SC_PKCS15_TYPE_AUTH 0x600
#define SC_PKCS15_TYPE_AUTH_PIN 0x601

#define SC_PKCS15_MAX_LABEL_SIZE 255

// PIN flags (bit n of PinFlags as 1 << n).
#define SC_PKCS15_PIN_FLAG_LOCAL 0x0002
#define SC_PKCS15_PIN_FLAG_NEEDS_PADDING 0x0020
#define SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN 0x0040
#define SC_PKCS15_PIN_FLAG_SO_PIN 0x0080

// Key usage (bit n of KeyUsageFlags as 1 << n).
#define SC_PKCS15_PRKEY_USAGE_ENCRYPT 0x01
#define SC_PKCS15_PRKEY_USAGE_DECRYPT 0x02
#define SC_PKCS15_PRKEY_USAGE_SIGN 0x04
#define SC_PKCS15_PRKEY_USAGE_SIGNRECOVER 0x08
#define SC_PKCS15_PRKEY_USAGE_WRAP 0x10
#define SC_PKCS15_PRKEY_USAGE_UNWRAP 0x20
#define SC_PKCS15_PRKEY_USAGE_VERIFY 0x40
#define SC_PKCS15_PRKEY_USAGE_NONREPUDIATION 0x200

typedef struct sc_pkcs15_cert_info {
    sc_pkcs15_id_t id;
    int authority;
    sc_path_t path;
} sc_pkcs15_cert_info_t;

typedef struct sc_pkcs15_prkey_info {
    sc_pkcs15_id_t id;
    unsigned int usage;
    unsigned int access_flags;
    int native;
    int key_reference;      // -1 when the directory names none
    size_t modulus_length;  // bits
    sc_path_t path;
} sc_pkcs15_prkey_info_t;

typedef sc_pkcs15_prkey_info_t sc_pkcs15_pubkey_info_t;

typedef struct sc_pkcs15_pin_info {
    sc_pkcs15_id_t auth_id;
    int reference;
    unsigned int flags;
    int type;
    size_t min_length;
    size_t stored_length;
    size_t max_length;
    u8 pad_char;
    sc_path_t path;
    int tries_left;  // -1 until a card answer tells
} sc_pkcs15_pin_info_t;

typedef struct sc_pkcs15_data_info {
    sc_pkcs15_id_t id;
    sc_path_t path;
} sc_pkcs15_data_info_t;

typedef struct sc_pkcs15_object {
    unsigned int type;
    char label[SC_PKCS15_MAX_LABEL_SIZE];
    unsigned int flags;
    sc_pkcs15_id_t auth_id;
    // Points to the sc_pkcs15_*_info of the type; owned by the binding (or, for the
    // decoders, by the binding's scratch store) and valid until sc_pkcs15_unbind.
    void* data;
} sc_pkcs15_object_t;

// One directory file as the ODF lists it.
typedef struct sc_pkcs15_df {
    int type;  // the ODF choice: 0 PrKDF, 1 PuKDF, 4 CDF, 7 DODF, 8 AODF ...
    sc_path_t path;
    int enumerated;
} sc_pkcs15_df_t;

#define SC_PKCS15_MAX_DFS 16

typedef struct sc_pkcs15_card {
    unsigned int magic;
    sc_card_t* card;
    char label[SC_PKCS15_MAX_LABEL_SIZE];
    char serial_number[2 * 32 + 1];  // hex
    char manufacturer_id[SC_PKCS15_MAX_LABEL_SIZE];
    sc_path_t file_app;  // the application DF
    int df_count;
    sc_pkcs15_df_t df[SC_PKCS15_MAX_DFS];
    void* internal;  // the decoded objects
} sc_pkcs15_card_t;

typedef struct sc_pkcs15_cert {
    u8* data;  // DER
    size_t data_len;
} sc_pkcs15_cert_t;

// Reads EF.DIR, TokenInfo, the ODF and every directory file (data objects included) once and
// keeps the objects. A directory file that cannot be read or decoded does not fail the bind
// (a damaged card can still be examined): the lookups of its class then give its code.
int sc_pkcs15_bind(sc_card_t* card, sc_pkcs15_card_t** p15card);
// Releases the binding and wipes it (magic cleared).
int sc_pkcs15_unbind(sc_pkcs15_card_t* p15card);

// Objects of the type (a class such as 0x100 or an exact type such as 0x401) in directory
// order; the count found, at most max (array may be null to count). When a directory of the
// class could not be read or decoded at bind, its code instead. The find calls below give that
// code too where they would otherwise give SC_ERROR_OBJECT_NOT_FOUND.
int sc_pkcs15_get_objects(sc_pkcs15_card_t* p15card, unsigned int type, sc_pkcs15_object_t** array,
                          int max);
// 0 and the object when found, SC_ERROR_OBJECT_NOT_FOUND otherwise.
int sc_pkcs15_find_cert_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                              sc_pkcs15_object_t** out);
int sc_pkcs15_find_pubkey_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                sc_pkcs15_object_t** out);
// *count: capacity in, number found out (at most the capacity).
int sc_pkcs15_find_prkeys_by_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                sc_pkcs15_object_t** out, int* count);
int sc_pkcs15_find_pin_by_auth_id(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t* id,
                                  sc_pkcs15_object_t** out);
// Non-zero when the ids are equal.
int sc_pkcs15_compare_id(const sc_pkcs15_id_t* a, const sc_pkcs15_id_t* b);
// Hex text into an id; a bad text leaves an empty id.
void sc_pkcs15_format_id(const char* str, sc_pkcs15_id_t* id);

// The certificate's DER: the first DER element of its file (files may be larger). Free with
// sc_pkcs15_free_certificate.
int sc_pkcs15_read_certificate(sc_pkcs15_card_t* p15card, const sc_pkcs15_cert_info_t* info,
                               sc_pkcs15_cert_t** cert);
void sc_pkcs15_free_certificate(sc_pkcs15_cert_t* cert);
// The whole file at path, in a malloc'd block (free with free()).
int sc_pkcs15_read_file(sc_pkcs15_card_t* p15card, const sc_path_t* path, u8** buf, size_t* buflen);

// Decode the entry at *buf into obj and advance *buf and *buflen past it. Zero or FF padding
// or an empty buffer gives SC_ERROR_ASN1_END_OF_CONTENTS. obj->data lives until unbind.
int sc_pkcs15_decode_aodf_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj, const u8** buf,
                                size_t* buflen);
int sc_pkcs15_decode_prkdf_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj, const u8** buf,
                                 size_t* buflen);
int sc_pkcs15_decode_pukdf_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj, const u8** buf,
                                 size_t* buflen);
int sc_pkcs15_decode_cdf_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj, const u8** buf,
                               size_t* buflen);
int sc_pkcs15_decode_dodf_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj, const u8** buf,
                                size_t* buflen);
// Releases the info a decoder above made for obj before unbind and empties obj->data. 0, or
// SC_ERROR_OBJECT_NOT_FOUND when obj->data is not such an info (the binding's own objects
// are never released here).
int sc_pkcs15_free_decoded_entry(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* obj);

#ifdef __cplusplus
}
#endif
