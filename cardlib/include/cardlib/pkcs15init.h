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
    sc_pkcs15_id_t id;     // empty: the next free identifier is chosen
    char* label;           // may be null
    unsigned long x509_usage;
    int authority;
    struct {
        u8* value;
        size_t len;
    } der_encoded;
} sc_pkcs15init_certargs_t;

// Finds the configuration through the registry value "ConfigFile" of
// HKEY_LOCAL_MACHINE\SOFTWARE\TavroVaultix\OpenSC, takes profile_dir of "app default" and
// loads the card profile there. -1201 when the value, the configuration or the profile is
// missing. The profile name must be "pkcs15".
int sc_pkcs15init_bind(sc_card_t* card, const char* name, const char* profile_option,
                       struct sc_profile** profile);
void sc_pkcs15init_unbind(struct sc_profile* profile);

// Writes the certificate to the next free certificate file and adds its CDF entry. The new
// object through out (may be null); valid until the binding is released.
int sc_pkcs15init_store_certificate(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                    const sc_pkcs15init_certargs_t* args,
                                    sc_pkcs15_object_t** out);
// Replaces the certificate's DER in its file (recreated when the size differs).
int sc_pkcs15init_update_certificate(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                     sc_pkcs15_object_t* cert, const u8* der, size_t der_len);
// Deletes the object's file and removes its directory entry. The object is gone from the
// binding afterwards (pointers to it become invalid).
int sc_pkcs15init_delete_object(sc_pkcs15_card_t* p15card, struct sc_profile* profile,
                                sc_pkcs15_object_t* obj);

#ifdef __cplusplus
}
#endif
