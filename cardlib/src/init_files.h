// Building blocks of the card-init writes, shared by the certificate and key stores.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "init_profile.h"
#include "p15_state.h"

namespace cardlib {

// Holds the card's lock for one library call, so that what the library knows of the card
// (card_knowledge.h) holds for the whole call; nested in the lock of a caller's write sequence.
class CallLock {
  public:
    explicit CallLock(sc_card_t* card) : card_(card), code_(sc_lock(card)) {}
    ~CallLock() {
        if (code_ == SC_SUCCESS) sc_unlock(card_);
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
    int code() const { return code_; }

  private:
    sc_card_t* card_;
    int code_;
};

sc_path_t child(const sc_path_t& dir, uint16_t fid);
sc_path_t parent(const sc_path_t& path);
uint16_t last_fid(const sc_path_t& path);
// Verifies the user PIN from the key cache, unless the card holds it as verified since it was
// locked (nothing cached: assumes it is verified).
int login(sc_pkcs15_card_t* p15, const sc_profile& profile);
// Runs one write step: the SELECT it needs (skipped when the file is current) and its
// command. When the card answers that its security status is not satisfied (it no longer holds
// the PIN), the PIN is verified again from the key cache and the step runs once more.
int write_step(sc_pkcs15_card_t* p15, const sc_profile& profile, const std::function<int()>& step);
// Whether a file of file_size takes data with one UPDATE BINARY: large enough, and no larger
// than one write command carries (1024 bytes).
bool fits_in_place(size_t file_size, size_t data);
// Replaces the whole content of an existing EF with one UPDATE BINARY (the rest zeroed), which
// the card applies whole or not at all. 1 when the data does not fit the file (fits_in_place).
int write_in_place(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path,
                   const Bytes& data);
// Makes a new EF holding data and slack zero bytes. A failed write removes the new file again,
// so that a failure leaves nothing behind.
int create_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path,
                const Bytes& data, size_t slack);
// Deletes the file at path (a write step); a file already gone counts as deleted.
int delete_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path);
// Removes a file as the tidy-up of a failed or finished sequence; a failure leaves an unused
// file behind, which no directory names.
void remove_file(sc_pkcs15_card_t* p15, const sc_profile& profile, const sc_path_t& path);
// Encodes the binding's objects of the directory file and writes it: in place when it fits;
// otherwise as a new file that the ODF is pointed at before the old file goes. Either way an
// interruption leaves the old or the new directory listed, never none.
int rewrite_directory(sc_pkcs15_card_t* p15, const sc_profile& profile, int df_index);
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
// The same for several objects of one directory, which then takes one rewrite; through taken
// when it was written.
int unlist_objects(sc_pkcs15_card_t* p15, const sc_profile& profile,
                   const std::vector<ObjectHolder*>& hs,
                   std::vector<std::unique_ptr<ObjectHolder>>& taken);

}  // namespace cardlib
