// The kinds the check walks: object directories (stage 0) and files of 3F00\5015 (stage 1).
#pragma once

#include <cstdint>

#include "cardlib/pkcs15.h"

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
    unsigned int objectClass;
    const char* name;
};

// Files of kind 1 hold public keys and are named so (not "private key").
inline constexpr FileKind kFileKinds[] = {
    {0x51, SC_PKCS15_TYPE_PRKEY, "key"},
    {0x52, SC_PKCS15_TYPE_PUBKEY, "public key"},
    {0x55, SC_PKCS15_TYPE_CERT_X509, "certificate"},
    {0x50, SC_PKCS15_TYPE_DATA_OBJECT, "data file"},
};

// A second identifier byte of this or more is never reported (files the tool does not make).
inline constexpr uint8_t kFirstUnreportedSecondByte = 0x31;

// The folder whose files stage 1 lists.
inline constexpr const char* kApplicationFolder = "3F005015";

}  // namespace cardtool
