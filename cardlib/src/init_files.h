// Building blocks of the card-init writes, shared by the certificate and key stores.
#pragma once

#include <cstdint>

#include "init_profile.h"
#include "p15_state.h"

namespace cardlib {

sc_path_t child(const sc_path_t& dir, uint16_t fid);
sc_path_t parent(const sc_path_t& path);
uint16_t last_fid(const sc_path_t& path);
// Verifies the user PIN from the key cache (nothing cached: assumes it is verified).
int login(sc_pkcs15_card_t* p15, const sc_profile& profile);
int update_binary(sc_card_t* card, const Bytes& data);
// Writes the EF, in place when it fits, else made again with room for data plus slack.
int write_file(sc_card_t* card, const sc_path_t& path, const Bytes& data, size_t slack);
// Encodes the binding's objects of the directory file and writes it.
int rewrite_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index);
// Index of the first directory of the kind in the ODF, or -1.
int find_df(sc_pkcs15_card_t* p15, pkcs15::OdfKind kind);
// The first identifier of the range that the application DF does not hold yet.
int free_fid(sc_pkcs15_card_t* p15, const sc_profile& profile, const FileRange& range,
             uint16_t& out);
bool usable(sc_pkcs15_card_t* p15, sc_profile* profile);
// Adds the object to the binding in the directory and rewrites that directory; on failure
// the binding is left as it was. The new object.
int add_object(sc_pkcs15_card_t* p15, const sc_profile& profile, const pkcs15::Object& o,
               int df_index, sc_pkcs15_object_t** out);

}  // namespace cardlib
