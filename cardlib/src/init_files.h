// Building blocks of the card-init writes, shared by the certificate and key stores.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "init_profile.h"
#include "p15_state.h"

namespace cardlib {

sc_path_t child(const sc_path_t& dir, uint16_t fid);
sc_path_t parent(const sc_path_t& path);
uint16_t last_fid(const sc_path_t& path);
// Verifies the user PIN from the key cache (nothing cached: assumes it is verified).
int login(sc_pkcs15_card_t* p15, const sc_profile& profile);
int update_binary(sc_card_t* card, const Bytes& data);
// Replaces the whole content of an existing EF with one UPDATE BINARY (the rest zeroed), which
// the card applies whole or not at all. 1 when the data does not fit the file or the file is
// larger than one write command carries (1024 bytes).
int write_in_place(sc_card_t* card, const sc_path_t& path, const Bytes& data);
// Makes a new EF holding data and slack zero bytes. A failed write removes the new file again,
// so that a failure leaves nothing behind.
int create_file(sc_card_t* card, const sc_path_t& path, const Bytes& data, size_t slack);
// Removes a file as the tidy-up of a failed or finished sequence; a failure leaves an unused
// file behind, which no directory names.
void remove_file(sc_card_t* card, const sc_path_t& path);
// Encodes the binding's objects of the directory file and writes it: in place when it fits;
// otherwise as a new file that the ODF is pointed at before the old file goes. Either way an
// interruption leaves the old or the new directory listed, never none.
int rewrite_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index);
// The ODF as it stands on the card (the binding keeps only its first entries).
int read_odf(sc_pkcs15_card_t* p15, std::vector<pkcs15::OdfEntry>& entries);
// Index of the first directory of the kind in the ODF, or -1.
int find_df(sc_pkcs15_card_t* p15, pkcs15::OdfKind kind);
// The first identifier of the range that the application DF does not hold and that no entry
// names.
int free_fid(sc_pkcs15_card_t* p15, const sc_profile& profile, const FileRange& range,
             uint16_t& out);
// The same in the DF at dir, passing over the reserved identifiers as well.
int free_fid_in(sc_card_t* card, const sc_path_t& dir, const FileRange& range,
                const std::set<uint16_t>& reserved, uint16_t& out);
bool usable(sc_pkcs15_card_t* p15, sc_profile* profile);

// The path an object's entry names (certificate, key, PIN or data object), or null.
const sc_path_t* object_path(const ObjectHolder& h);
// The identifiers of the files in dir that an entry of any directory, or the ODF, names,
// whether or not the file exists: none of them is ever given to a new object.
std::set<uint16_t> named_fids(const sc_pkcs15_card_t* p15, const sc_path_t& dir);
// Why no write may touch the card, or 0: a directory that could not be read or decoded at
// bind (its objects, and the files they name, are unknown), or an ODF that names one file for
// two directories or lists more of them than the binding holds. Sends no command.
int write_refusal(sc_pkcs15_card_t* p15);
// Whether a write may delete or overwrite the file the object's entry names, which then comes
// back through path (length 0: the entry names no file of its own, or its file is missing).
// Refused (SC_ERROR_NOT_ALLOWED) when that file is the MF side of the structure (EF.DIR, the
// ODF, TokenInfo, a directory file), another entry names it too, or it is not of the object's
// kind (a key file for a private key, a transparent EF otherwise); write_refusal first.
int own_file_of(sc_pkcs15_card_t* p15, const ObjectHolder& h, sc_path_t& path);
// Adds the object to the binding in the directory and rewrites that directory; on failure
// the binding is left as it was. The new object.
int add_object(sc_pkcs15_card_t* p15, const sc_profile& profile, const pkcs15::Object& o,
               int df_index, sc_pkcs15_object_t** out);
ObjectHolder* holder_of(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj);
// Takes the object out of the binding and rewrites its directory; on failure the binding is
// left as it was. The holder through taken (pointers to it stay valid while it is held).
int unlist_object(sc_pkcs15_card_t* p15, const sc_profile& profile, ObjectHolder* h,
                  std::unique_ptr<ObjectHolder>& taken);

}  // namespace cardlib
