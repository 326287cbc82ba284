// The kinds the check walks: object directories (stage 0) and files of 3F00\5015 (stage 1).
#pragma once

#include <cstdint>

#include "cardlib/pkcs15.h"
#include "minidriver_limits.h"

namespace cardtool {

using EntryDecoder = int (*)(sc_pkcs15_card_t*, sc_pkcs15_object_t*, const u8**, size_t*);

struct DirectoryKind {
    const char* name;
    int odfType;
    EntryDecoder decode;
    bool required;
};

inline constexpr DirectoryKind kDirectoryKinds[] = {
    {"AODF", 8, sc_pkcs15_decode_aodf_entry, true},
    {"PrKDF", 0, sc_pkcs15_decode_prkdf_entry, true},
    {"PuKDF", 1, sc_pkcs15_decode_pukdf_entry, false},
    {"CDF", 4, sc_pkcs15_decode_cdf_entry, true},
    {"DODF", 7, sc_pkcs15_decode_dodf_entry, false},
};

struct FileKind {
    uint8_t firstByte;
    unsigned int objectClass;  // 0: files only the ODF names (object directories)
    const char* name;
    uint8_t lastReported;    // a second identifier byte past this is never reported
    const char* objectName;  // what the objects of the class are called in a problem text
};

// Files of kind 1 hold public keys and are named so (not "private key"). Object directories
// are made anew in 4410 to 44FF when they outgrow their file: an interrupted write can leave
// one behind that the ODF does not name.
inline constexpr FileKind kFileKinds[] = {
    {0x51, SC_PKCS15_TYPE_PRKEY, "key", 0x30, "private key"},
    {0x52, SC_PKCS15_TYPE_PUBKEY, "public key", 0x30, "public key"},
    {0x55, SC_PKCS15_TYPE_CERT_X509, "certificate", 0x30, "certificate"},
    {0x50, SC_PKCS15_TYPE_DATA_OBJECT, "data file", 0x30, "data object"},
    {0x44, 0, "directory", 0xFF, nullptr},
};

// The folder whose files stage 1 lists.
inline constexpr const char* kApplicationFolder = "3F005015";

}  // namespace cardtool
