// The persistent state of a virtual CardOS card: ATR, chip serial, and a tree of files from
// the master file 3F00 down. Directories (DF) hold transparent files (EF), key files and PIN
// objects. Everything here is saved in the card image; the security state of a session
// (verified PINs, current file, security environment) is not.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simcard/rsa_key.h"
#include "simcard/secret.h"

namespace simcard {

// File identifiers from below the master file down to the file; empty for the MF itself.
using FilePath = std::vector<uint16_t>;

inline constexpr uint16_t kMasterFile = 0x3F00;
// Offsets of READ BINARY and UPDATE BINARY have 15 bits, so no file is larger.
inline constexpr size_t kMaxFileSize = 0x7FFF;
// Room for file contents on the card; CREATE FILE beyond it answers "not enough memory".
inline constexpr size_t kCardCapacity = 512 * 1024;

enum class FileType : uint8_t { Df, Ef, Key };

struct PinObject {
    uint8_t reference = 0;  // 1 to 127
    Secret value;           // compared byte for byte: a padded PIN is stored padded
    int max_tries = 3;
    int tries_left = 3;
    size_t min_length = 1;  // bounds for a new value (CHANGE REFERENCE DATA, unblock)
    size_t max_length = 16;
    std::optional<uint8_t> unblock_reference;  // the PIN object in the same DF that unblocks
    bool unblocking = false;  // an unblocking code (PUK): grants no access rights itself
    bool blocked() const { return tries_left <= 0; }
};

// Key usage bits of a key file.
namespace key_use {
inline constexpr uint8_t kSign = 0x01;
inline constexpr uint8_t kDecipher = 0x02;
}  // namespace key_use

struct KeyObject {
    uint8_t reference = 0;  // the key reference of MANAGE SECURITY ENVIRONMENT
    uint8_t usage = 0;      // key_use bits
    // The PIN that must be verified, in the form of VERIFY's P2: 0x80 | reference for a PIN
    // of the key's own DF, the bare reference for a PIN of the MF, 0 for none.
    uint8_t auth_pin = 0;
    RsaKey key;                 // empty until a key is imported
    size_t declared_bytes = 0;  // modulus length given at creation
};

struct FileNode {
    uint16_t fid = kMasterFile;
    FileType type = FileType::Df;
    Bytes df_name;                   // DF only (e.g. the PKCS#15 AID)
    Bytes data;                      // EF only: the whole file; its size is fixed at creation
    std::vector<FileNode> children;  // DF only, in creation order
    std::vector<PinObject> pins;     // DF only
    KeyObject key;                   // key files only

    FileNode* child(uint16_t id);
    const FileNode* child(uint16_t id) const;
    PinObject* pin(uint8_t reference);
    const PinObject* pin(uint8_t reference) const;
    FileNode* key_file(uint8_t reference);  // the key file of this DF with that reference
    const FileNode* key_file(uint8_t reference) const;
    size_t content_size() const;  // bytes this file and its children occupy
};

struct CardModel {
    Bytes atr;
    Bytes serial;  // 6 bytes, returned by GET DATA
    FileNode mf;

    FileNode* find(const FilePath& path);
    const FileNode* find(const FilePath& path) const;
    // Creates or replaces the transparent file at the path (its parents must exist as DFs);
    // the file's size becomes the size of data. False when the parent is missing.
    bool put_file(const FilePath& path, Bytes data);
    // Adds a directory below an existing DF. False when the parent is missing or taken.
    bool add_df(const FilePath& path, Bytes df_name = {});
    // True when the card has no PIN object at all (a blank card: everything is writable).
    bool has_pins() const;
};

// "3F0050155031" or "5015 5031" to a path (a leading 3F00 is dropped); nothing when the
// text is not whole 2-byte identifiers in hex.
std::optional<FilePath> parse_path(std::string_view hex);
// File identifiers from raw bytes as PKCS#15 stores paths; a leading 3F00 is dropped.
std::optional<FilePath> path_from_bytes(ByteView bytes);
Bytes path_to_bytes(const FilePath& path);       // with the leading 3F00
std::string path_to_text(const FilePath& path);  // "3F00/5015/5031"

std::string to_hex(ByteView bytes);
std::optional<Bytes> from_hex(std::string_view hex);  // spaces allowed between bytes

}  // namespace simcard
