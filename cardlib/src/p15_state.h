// What a binding keeps behind sc_pkcs15_card: the decoded objects with their typed infos.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "cardlib/pkcs15.h"
#include "pkcs15/records.h"

namespace cardlib {

// One object and the storage of its typed info; obj.data points into it.
struct ObjectHolder {
    sc_pkcs15_object_t obj{};
    sc_pkcs15_cert_info_t cert{};
    sc_pkcs15_prkey_info_t key{};
    sc_pkcs15_pin_info_t pin{};
    sc_pkcs15_data_info_t data{};
    pkcs15::Object source;  // as decoded, for rewriting its directory file
    int df_index = -1;      // the directory file it is listed in
};

struct P15State {
    std::vector<std::unique_ptr<ObjectHolder>> objects;
    // Infos made by the entry decoders for callers' objects; freed at unbind.
    std::vector<std::unique_ptr<ObjectHolder>> scratch;
    // Per ODF entry: the code with which its directory file could not be read or decoded at
    // bind, 0 when it was listed. Its objects are then unknown, not absent.
    int df_error[SC_PKCS15_MAX_DFS] = {};
    // Set when the ODF names one file for two directories, or lists more directories than the
    // binding holds: a write could then overwrite a directory it does not know of.
    int odf_error = 0;
    // Per ODF entry: the size of its directory file as the card gave it at bind, then as the
    // library made it. Only ever used to skip an in-place write that cannot fit.
    std::optional<size_t> df_size[SC_PKCS15_MAX_DFS];
};

P15State* state_of(sc_pkcs15_card_t* p15card);

// Whether the PIN was verified while the card has been locked (card_knowledge.h): the card
// holds it as verified, so a write needs no VERIFY of its own.
bool pin_verified_now(sc_card_t* card, const sc_pkcs15_pin_info_t& pin);

// The bind error of a directory holding objects of the type's class (0x100, 0x200, 0x400,
// 0x500, 0x600); 0 when every such directory was listed.
int class_error(sc_pkcs15_card_t* p15card, unsigned int type);

// A path from the MF: one that does not start at 3F00 is relative to the application DF.
sc_path_t absolute(const sc_pkcs15_card_t* p15, const sc_path_t& path);
bool same_file(const sc_path_t& a, const sc_path_t& b);

// Copies bytes into the fixed records; false when they do not fit.
bool to_path(const pkcs15::Bytes& bytes, sc_path_t& path);
bool to_id(const pkcs15::Bytes& bytes, sc_pkcs15_id_t& id);

// Fills holder from a decoded directory entry; false when a field does not fit the records.
bool fill_holder(const pkcs15::Object& object, ObjectHolder& holder);

// A DODF entry (opaque data object) into holder; false when damaged.
bool decode_data_object(pkcs15::ByteView entry, ObjectHolder& holder);

}  // namespace cardlib
