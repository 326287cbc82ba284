// The card image as JSON (nlohmann/json). Reading is strict: any missing field, wrong type or
// value out of range refuses the whole image with a message naming the file and the fault.
#include "simcard/card_image.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string_view>

#include "atomic_file.h"

namespace simcard {
namespace {

using nlohmann::json;

// Compared on loading, so changing it makes existing images unreadable.
constexpr const char* kFormat = "vaultix-card-image";

// Far more than an image needs (about 2 levels per file level, files nest at most 9 deep), and
// little enough that the readers that walk the tree recursively never run out of stack.
constexpr int kMaxNesting = 64;

struct TypeName {
    FileType type;
    const char* name;
};
// Serves both directions: node_to_json looks up the name by type, node_from_json the type by name.
constexpr TypeName kTypeNames[] = {
    {FileType::Df, "df"}, {FileType::Ef, "ef"}, {FileType::Key, "key"}};

struct UseName {
    uint8_t bit;
    const char* name;
};
// A usage bit without a row here is dropped when the image is saved.
constexpr UseName kUseNames[] = {{key_use::kSign, "sign"}, {key_use::kDecipher, "decipher"}};

// Thrown inside the reader; load_image adds the file name.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// High byte first, so 0x3F00 becomes "3F00".
std::string fid_text(uint16_t fid) {
    const uint8_t b[2] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    return to_hex(b);
}

// --- writing ---------------------------------------------------------------------------

json pin_to_json(const PinObject& p) {
    // The field names and ranges must stay in step with pin_from_json, or a saved image is refused
    // when it is next loaded.
    json j = {{"reference", p.reference},   {"value", to_hex(p.value.bytes())},
              {"tries_left", p.tries_left}, {"max_tries", p.max_tries},
              {"min_length", p.min_length}, {"max_length", p.max_length},
              {"unblocking", p.unblocking}};
    // Left out when unset; the reader takes a missing field as no unblocking reference.
    if (p.unblock_reference) j["unblock_reference"] = *p.unblock_reference;
    return j;
}

json node_to_json(const FileNode& node) {
    json j = {{"fid", fid_text(node.fid)}};
    for (const auto& t : kTypeNames)
        if (t.type == node.type) j["type"] = t.name;
    switch (node.type) {
        case FileType::Df: {
            if (!node.df_name.empty()) j["name"] = to_hex(node.df_name);
            // Both arrays are written even when empty, because the reader requires them in a DF.
            j["pins"] = json::array();
            for (const auto& p : node.pins)
                j["pins"].push_back(pin_to_json(p));
            j["children"] = json::array();
            for (const auto& c : node.children)
                j["children"].push_back(node_to_json(c));
            break;
        }
        case FileType::Ef:
            j["data"] = to_hex(node.data);
            break;
        case FileType::Key: {
            const KeyObject& k = node.key;
            j["reference"] = k.reference;
            j["usage"] = json::array();
            for (const auto& u : kUseNames)
                if (k.usage & u.bit) j["usage"].push_back(u.name);
            j["auth_pin"] = k.auth_pin;
            // The size is written even without a key, so a key file that holds none yet keeps its
            // declared length.
            j["size"] = k.declared_bytes;
            if (!k.key.empty()) j["pem"] = std::string(k.key.to_pem().text());
            break;
        }
    }
    return j;
}

// Wipes every string of the tree that may hold a secret before the tree is released.
void wipe_secrets(json& j) {
    // Works on the string inside the tree, through a reference; a copy would leave the original
    // untouched. Object names are not wiped, only values.
    if (j.is_string()) {
        wipeSecret(j.get_ref<std::string&>());
    } else if (j.is_structured()) {
        for (auto& item : j)
            wipe_secrets(item);
    }
}

// --- reading ---------------------------------------------------------------------------

// True when arrays and objects nest deeper than kMaxNesting. Looked at before parsing, so that
// no tree too deep to walk is ever built; brackets inside strings do not count.
bool nested_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            // Skips the escaped character, so that \" does not end the string and the brackets
            // after it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The 64th open bracket still passes, the 65th does not.
            if (++depth > kMaxNesting) return true;
        } else if (c == ']' || c == '}') {
            // Stray closing brackets can take the depth below zero, which does no harm: the parser
            // stops at the first of them and builds no tree.
            --depth;
        }
    }
    return false;
}

// Both bounds are inclusive. A value such as 3.0 is refused, since JSON numbers with a fraction
// are not integers here.
template <class T>
T number(const json& j, const char* key, T low, T high) {
    if (!j.contains(key) || !j.at(key).is_number_integer())
        throw Bad(std::string("\"") + key + "\" missing or not a whole number");
    // An unsigned value too large for long long turns negative, which the lower bounds used here
    // (zero or more) then refuse.
    const auto v = j.at(key).get<long long>();
    if (v < static_cast<long long>(low) || v > static_cast<long long>(high))
        throw Bad(std::string("\"") + key + "\" out of range");
    return static_cast<T>(v);
}

// The reference points into j and is valid only while j lives unchanged.
const std::string& text(const json& j, const char* key) {
    if (!j.contains(key) || !j.at(key).is_string())
        throw Bad(std::string("\"") + key + "\" missing or not a string");
    return j.at(key).get_ref<const std::string&>();
}

// max_size counts decoded bytes, not digits: a limit of 2 admits "3F00".
Bytes hex(const json& j, const char* key, size_t max_size) {
    auto bytes = from_hex(text(j, key));
    if (!bytes) throw Bad(std::string("\"") + key + "\" is not hexadecimal");
    if (bytes->size() > max_size) throw Bad(std::string("\"") + key + "\" too long");
    return std::move(*bytes);
}

PinObject pin_from_json(const json& j) {
    PinObject p;
    p.reference = number<uint8_t>(j, "reference", 1, 127);
    Bytes value = hex(j, "value", 64);
    p.value = Secret(value);
    // The plain bytes are wiped before the checks below, which may throw. The hexadecimal text
    // stays in the JSON tree until load_image wipes that.
    wipeSecret(value);
    p.max_tries = number<int>(j, "max_tries", 1, 15);
    // max_tries is read first because it is the upper bound here: with 3, the values 0 to 3 pass.
    // min_length bounds max_length in the same way.
    p.tries_left = number<int>(j, "tries_left", 0, p.max_tries);
    p.min_length = number<size_t>(j, "min_length", 1, 64);
    p.max_length = number<size_t>(j, "max_length", p.min_length, 64);
    if (j.contains("unblock_reference"))
        p.unblock_reference = number<uint8_t>(j, "unblock_reference", 1, 127);
    if (!j.contains("unblocking") || !j.at("unblocking").is_boolean())
        throw Bad("\"unblocking\" missing or not true/false");
    p.unblocking = j.at("unblocking").get<bool>();
    return p;
}

KeyObject key_from_json(const json& j) {
    KeyObject k;
    k.reference = number<uint8_t>(j, "reference", 0, 255);
    k.auth_pin = number<uint8_t>(j, "auth_pin", 0, 255);
    k.declared_bytes = number<size_t>(j, "size", 0, 512);
    if (!j.contains("usage") || !j.at("usage").is_array()) throw Bad("\"usage\" missing");
    for (const auto& u : j.at("usage")) {
        bool known = false;
        // An entry that is not a string matches no name and is refused; a repeated name only sets
        // its bit again.
        for (const auto& name : kUseNames)
            if (u.is_string() && u.get<std::string>() == name.name)
                k.usage |= name.bit, known = true;
        if (!known) throw Bad("unknown key usage");
    }
    if (j.contains("pem")) {
        auto key = RsaKey::from_pem(text(j, "pem"));
        if (!key) throw Bad("\"pem\" is not an RSA private key");
        // The declared size is the modulus length in bytes: a 2048-bit key needs 256. Without
        // "pem" any size in range is kept and the key stays empty.
        if (k.declared_bytes != key->bytes()) throw Bad("\"size\" differs from the key's");
        k.key = std::move(*key);
    }
    return k;
}

// The master file is depth 0, so depth 8 is the ninth and last level allowed.
FileNode node_from_json(const json& j, int depth) {
    if (!j.is_object()) throw Bad("a file entry is not an object");
    if (depth > 8) throw Bad("files nested too deep");
    FileNode node;
    const Bytes fid = hex(j, "fid", 2);
    // The limit in hex() only refuses longer values; this catches shorter ones such as "3F".
    if (fid.size() != 2) throw Bad("\"fid\" must be two bytes");
    node.fid = static_cast<uint16_t>(fid[0] << 8 | fid[1]);
    const std::string& type = text(j, "type");
    bool known = false;
    for (const auto& t : kTypeNames)
        if (type == t.name) node.type = t.type, known = true;
    if (!known) throw Bad("unknown file type \"" + type + "\"");
    const std::string where = " in file " + fid_text(node.fid);
    try {
        switch (node.type) {
            case FileType::Df: {
                if (j.contains("name")) node.df_name = hex(j, "name", 16);
                std::set<uint16_t> fids;
                std::set<uint8_t> refs;
                // A missing "children" or "pins" makes at() throw a json::exception, reported
                // below as a malformed entry.
                for (const auto& c : j.at("children")) {
                    node.children.push_back(node_from_json(c, depth + 1));
                    // Identifiers must be unique within a DF, since FileNode::child returns the
                    // first match and a second file could never be reached. The same identifier in
                    // another DF is fine.
                    if (!fids.insert(node.children.back().fid).second)
                        throw Bad("two files with one identifier");
                }
                for (const auto& p : j.at("pins")) {
                    node.pins.push_back(pin_from_json(p));
                    if (!refs.insert(node.pins.back().reference).second)
                        throw Bad("two PINs with one reference");
                }
                break;
            }
            case FileType::Ef:
                node.data = hex(j, "data", kMaxFileSize);
                break;
            case FileType::Key:
                node.key = key_from_json(j);
                break;
        }
    } catch (const json::exception&) {
        throw Bad("malformed entry" + where);
    } catch (const Bad& e) {
        // An error from a nested file already names it, so outer levels pass it on unchanged and
        // the message names the innermost file. Faults found before this try block, such as an
        // unknown type, get the parent's identifier instead.
        if (std::string(e.what()).find(" in file ") != std::string::npos) throw;
        throw Bad(e.what() + where);
    }
    return node;
}

CardModel model_from_json(const json& j) {
    if (!j.is_object() || !j.contains("format") || j.at("format") != kFormat)
        throw Bad("not a Vaultix card image");
    // Checked before the other fields, so that an image of another schema is reported as such and
    // not as damaged in some field.
    const int schema = number<int>(j, "schema", 0, 1000);
    if (schema != kImageSchema)
        throw Bad("schema " + std::to_string(schema) + " is not supported (this build reads " +
                  std::to_string(kImageSchema) + ")");
    CardModel model;
    model.atr = hex(j, "atr", 33);
    if (model.atr.size() < 2) throw Bad("\"atr\" too short");
    model.serial = hex(j, "serial", 6);
    if (model.serial.size() != 6) throw Bad("\"serial\" must be 6 bytes");
    if (!j.contains("mf")) throw Bad("\"mf\" missing");
    model.mf = node_from_json(j.at("mf"), 0);
    if (model.mf.type != FileType::Df || model.mf.fid != kMasterFile)
        throw Bad("the master file must be DF 3F00");
    return model;
}

}  // namespace

// The steps depend on their order: nesting is checked on the raw text, because parsing, wiping and
// reading all assume a tree of bounded depth.
CardModel load_image(const std::filesystem::path& file) {
    std::string content = read_whole_file(file);
    if (nested_too_deep(content)) {
        wipeSecret(content);
        throw ImageError("card image " + file.string() + " is damaged: nested deeper than " +
                         std::to_string(kMaxNesting) + " levels");
    }
    // With exceptions turned off, a syntax error gives a discarded value, so the text is wiped on
    // the next line either way.
    json j = json::parse(content, nullptr, false);
    wipeSecret(content);
    if (j.is_discarded())
        throw ImageError("card image " + file.string() + " is damaged: not valid JSON");
    // Catches both Bad and the JSON library's own exceptions, and wipes the tree on success and on
    // failure.
    try {
        CardModel model = model_from_json(j);
        wipe_secrets(j);
        return model;
    } catch (const std::exception& e) {
        wipe_secrets(j);
        throw ImageError("card image " + file.string() + " is damaged: " + e.what());
    }
}

void save_image(const CardModel& model, const std::filesystem::path& file) {
    json j = {{"format", kFormat},
              {"schema", kImageSchema},
              {"atr", to_hex(model.atr)},
              {"serial", to_hex(model.serial)},
              {"mf", node_to_json(model.mf)}};
    // From here the secrets exist in the text as well, so the tree is wiped at once and the text
    // after the save, whether or not it succeeds.
    std::string content = j.dump(1);
    content.push_back('\n');
    wipe_secrets(j);
    try {
        replace_file_atomically(file, content);
    } catch (...) {
        wipeSecret(content);
        throw;
    }
    wipeSecret(content);
}

}  // namespace simcard
