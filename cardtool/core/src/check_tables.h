// The kinds the check walks: object directories (its first stage), files of 3F00\5015 (its
// second) and the problems of a private key without certificate (its third); the texts they
// share.
#pragma once

#include <cstdint>
#include <string>

#include "cardlib/pkcs15.h"
#include "cardtool/check_fix.h"
#include "cardtool/check_listing.h"
#include "pkcs15/records.h"

namespace cardtool {

using EntryDecoder = int (*)(sc_pkcs15_card_t*, sc_pkcs15_object_t*, const u8**, size_t*);

struct DirectoryKind {
    const char* name;
    pkcs15::OdfKind odfKind;
    EntryDecoder decode;
    bool required;
};

inline constexpr DirectoryKind kDirectoryKinds[] = {
    {"AODF", pkcs15::OdfKind::AuthObjects, sc_pkcs15_decode_aodf_entry, true},
    {"PrKDF", pkcs15::OdfKind::PrivateKeys, sc_pkcs15_decode_prkdf_entry, true},
    {"PuKDF", pkcs15::OdfKind::PublicKeys, sc_pkcs15_decode_pukdf_entry, false},
    {"CDF", pkcs15::OdfKind::Certificates, sc_pkcs15_decode_cdf_entry, true},
    {"DODF", pkcs15::OdfKind::DataObjects, sc_pkcs15_decode_dodf_entry, false},
};

// The second identifier bytes the check looks at: the kit's profile numbers the files of an
// object class from 00 up, and never past 30.
inline constexpr uint8_t kLastObjectFile = 0x30;
inline constexpr uint8_t kLastDirectoryFile = 0xFF;

struct FileKind {
    uint8_t firstByte;
    unsigned int objectClass;  // 0: files only the ODF names (object directories)
    const char* name;
    uint8_t lastReported;    // a second identifier byte past this is never reported
    const char* objectName;  // what the objects of the class are called in a problem text
    // Key, public key and certificate files are what a lost directory entry leaves behind:
    // while the card lists no object of the class, the directory is the fault, not the files.
    bool lostDirectoryLeavesFiles;
    // Key and certificate files may hold what a wrong entry meant: removed only when asked.
    bool removalAsked;

    bool holds(FileId id) const { return id.high == firstByte && id.low <= lastReported; }
};

// Files of kind 1 hold public keys and are named so (not "private key"). Object directories
// are made anew in 4410 to 44FF when they outgrow their file: an interrupted write can leave
// one behind that the ODF does not name.
inline constexpr FileKind kFileKinds[] = {
    {0x51, SC_PKCS15_TYPE_PRKEY, "key", kLastObjectFile, "private key", true, true},
    {0x52, SC_PKCS15_TYPE_PUBKEY, "public key", kLastObjectFile, "public key", true, false},
    {0x55, SC_PKCS15_TYPE_CERT_X509, "certificate", kLastObjectFile, "certificate", true, true},
    {0x50, SC_PKCS15_TYPE_DATA_OBJECT, "data file", kLastObjectFile, "data object", false, false},
    {0x44, 0, "directory", kLastDirectoryFile, nullptr, false, false},
};

// The two problems of a private key that no certificate names, with Remove's words for them.
struct LoneKey {
    PendingKind kind;
    const char* beforeLabel;  // the problem text up to the key's label
    const char* afterLabel;   // and after it
    const char* prompt;       // what the dialog asks
    const char* removed;      // Remove's line when it succeeded
};

inline constexpr const char* kRemoveOrIgnore =
    "Click \"Remove\" to remove it, or \"Ignore\" to continue";

inline constexpr LoneKey kLoneKeys[] = {
    {PendingKind::KeyPair, "* Warning: there seems to be a key pair (\"",
     "\")\n  that doesn't have a corresponding certificate.\n",
     "If you have recently generated this key pair and are now awaiting the certificate,\nclick "
     "\"Ignore\" to continue the testing.\nYou should click \"Remove\" ONLY if you realy want to "
     "remove the key pair\n",
     "  -> key pair has been deleted successfully.\n"},
    {PendingKind::UnusedPrivateKey, "* Error: there seems to be an unused private key\nlabelled \"",
     "\".\n", kRemoveOrIgnore, "  -> private key has been deleted successfully.\n"},
};

// The lone key problem of the kind; null for a kind that is no key.
inline const LoneKey* loneKey(PendingKind kind) {
    for (const LoneKey& k : kLoneKeys)
        if (k.kind == kind) return &k;
    return nullptr;
}

// What ends every problem the user cannot remove.
inline constexpr const char* kAdministratorOnly =
    "This error can't be fixed by yourself, please contact your card administrator.";

// A fault's text (ending in a line end) as a problem for the administrator.
inline std::string forAdministrator(const std::string& fault) {
    return fault + kAdministratorOnly + "\n";
}

// The folder whose files the second stage lists.
inline constexpr const char* kApplicationFolder = "3F005015";

}  // namespace cardtool
