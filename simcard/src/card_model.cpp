/*
 * Holds the operations on the card's file tree: lookup by identifier, reference or path, adding
 * files, and conversion of paths and bytes to and from text. A FilePath leaves out the master
 * file, so an empty path means the root; path_from_bytes drops a leading 3F00 and the functions
 * that write paths put it back. Lookups return pointers into the tree itself, or null, so do not
 * keep them across a change to the tree.
 */
#include "simcard/card_model.h"

#include <algorithm>
#include <cctype>

namespace simcard {

FileNode* FileNode::child(uint16_t id) {
    for (auto& c : children)
        if (c.fid == id) return &c;
    return nullptr;
}

const FileNode* FileNode::child(uint16_t id) const {
    // The cast is sound because the other overload only searches and changes nothing.
    return const_cast<FileNode*>(this)->child(id);
}

PinObject* FileNode::pin(uint8_t reference) {
    for (auto& p : pins)
        if (p.reference == reference) return &p;
    return nullptr;
}

const PinObject* FileNode::pin(uint8_t reference) const {
    return const_cast<FileNode*>(this)->pin(reference);
}

const FileNode* FileNode::key_file(uint8_t reference) const {
    return const_cast<FileNode*>(this)->key_file(reference);
}

FileNode* FileNode::key_file(uint8_t reference) {
    // The type is compared too, since files of other types also carry a key member whose reference
    // could match. Only direct children are searched.
    for (auto& c : children)
        if (c.type == FileType::Key && c.key.reference == reference) return &c;
    return nullptr;
}

size_t FileNode::content_size() const {
    // Counts a key by its declared size, even while the key itself is empty. Names and PINs add
    // nothing.
    size_t total = data.size() + key.declared_bytes;
    for (const auto& c : children)
        total += c.content_size();
    return total;
}

FileNode* CardModel::find(const FilePath& path) {
    FileNode* node = &mf;
    for (uint16_t id : path) {
        // Only a DF can be passed through; the last file of the path may have any type.
        if (node->type != FileType::Df) return nullptr;
        node = node->child(id);
        if (node == nullptr) return nullptr;
    }
    return node;
}

const FileNode* CardModel::find(const FilePath& path) const {
    return const_cast<CardModel*>(this)->find(path);
}

bool CardModel::put_file(const FilePath& path, Bytes data) {
    // Must come first: the parent path below is everything but the last element, which an empty
    // path does not have. A path of one element gives an empty parent path, the master file.
    if (path.empty()) return false;
    FileNode* parent = find(FilePath(path.begin(), path.end() - 1));
    if (parent == nullptr || parent->type != FileType::Df) return false;
    FileNode* node = parent->child(path.back());
    if (node == nullptr) {
        parent->children.push_back(FileNode{});
        node = &parent->children.back();
        node->fid = path.back();
    } else if (node->type != FileType::Ef) {
        // An existing EF gets new content, but a DF or key file with this identifier is left
        // alone.
        return false;
    }
    node->type = FileType::Ef;
    node->data = std::move(data);
    return true;
}

bool CardModel::add_df(const FilePath& path, Bytes df_name) {
    if (path.empty()) return false;
    FileNode* parent = find(FilePath(path.begin(), path.end() - 1));
    // Unlike put_file, this refuses an identifier that is already taken, whatever the type of the
    // file.
    if (parent == nullptr || parent->type != FileType::Df || parent->child(path.back()))
        return false;
    FileNode df;
    df.fid = path.back();
    df.type = FileType::Df;
    df.df_name = std::move(df_name);
    parent->children.push_back(std::move(df));
    return true;
}

namespace {
bool any_pins(const FileNode& node) {
    if (!node.pins.empty()) return true;
    return std::any_of(node.children.begin(), node.children.end(), any_pins);
}
}  // namespace

bool CardModel::has_pins() const {
    return any_pins(mf);
}

std::optional<FilePath> path_from_bytes(ByteView bytes) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    FilePath path;
    // Two bytes per identifier, high byte first: 50 15 becomes 0x5015.
    for (size_t i = 0; i < bytes.size(); i += 2)
        path.push_back(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]));
    // Removes one leading 3F00 only: 3F00 5015 becomes {5015}, and 3F00 alone the empty path.
    if (!path.empty() && path.front() == kMasterFile) path.erase(path.begin());
    return path;
}

std::optional<FilePath> parse_path(std::string_view hex) {
    auto bytes = from_hex(hex);
    if (!bytes) return std::nullopt;
    return path_from_bytes(*bytes);
}

Bytes path_to_bytes(const FilePath& path) {
    // Starts with the master file's identifier, so the empty path still gives two bytes.
    Bytes out = {0x3F, 0x00};
    for (uint16_t id : path) {
        out.push_back(static_cast<uint8_t>(id >> 8));
        out.push_back(static_cast<uint8_t>(id));
    }
    return out;
}

std::string path_to_text(const FilePath& path) {
    std::string text = "3F00";
    for (uint16_t id : path) {
        const uint8_t b[2] = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
        text += "/" + to_hex(b);
    }
    return text;
}

std::string to_hex(ByteView bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::optional<Bytes> from_hex(std::string_view hex) {
    Bytes out;
    // The first digit of a byte waits here for its second; -1 means none is waiting.
    int high = -1;
    for (char c : hex) {
        if (c == ' ' || c == ':' || c == '/') {
            // Separators may stand between bytes but not inside one: "3F 00" is accepted, "3 F00"
            // is not.
            if (high >= 0) return std::nullopt;
            continue;
        }
        // The cast matters where char is signed: a negative value is undefined for the cctype
        // functions.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        if (high < 0) {
            high = v;
        } else {
            // For "A5", high is 10 and v is 5, giving 0xA5.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd number of digits leaves one over and is refused; empty text gives empty bytes.
    if (high >= 0) return std::nullopt;
    return out;
}

}  // namespace simcard
