/*
 * Converts between a card description with its DER files and CardFacts, and lists as text what
 * registration left in the registry. Reading splits each entry at its first "=", fills the
 * caller's structure in file order and stops at the first entry it cannot use. Writing produces
 * the same kinds of lines. The dump opens the certificate stores and then the provider's area
 * under the current user, its helpers appending to one string in a fixed order so that two
 * listings can be compared as text.
 */
#include "card_files.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "platform/win32.h"
#include "registration/registry_cache.h"

namespace vaultix::registration {

namespace {

// Keeps the separator, so a file name can be appended directly: "C:\demo\card.txt" gives
// "C:\demo\". Without a separator the result is empty and names are relative to the current
// directory.
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// An empty file is a success with no bytes; false means that the file could not be opened.
bool readBytes(const std::string& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Stream buffer iterators take every byte; formatted reading would skip those that look like
    // white space.
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

std::string hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0F]);
    }
    return out;
}

bool parseHex(const std::string& text, Bytes& out) {
    // Two digits make a byte, so an odd count is refused: "0102" gives 01 and 02, "010" fails.
    if (text.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &value) != 1) return false;
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

bool parseCert(const std::string& value, const std::string& folder, CertFacts& out) {
    std::istringstream fields(value);
    std::string kind, id, file;
    // The fields are separated by white space, so a file name cannot contain any.
    if (!(fields >> kind >> id >> file) || (kind != "user" && kind != "ca")) return false;
    out.authority = kind == "ca";
    // folder already ends with its separator or is empty. The file is opened only after the ID has
    // been parsed.
    return parseHex(id, out.id) && readBytes(folder + file, out.der);
}

// Only the first space separates: "0 User PIN" gives flags 0 and the label "User PIN".
bool parsePin(const std::string& value, PinFacts& out) {
    const auto space = value.find(' ');
    if (space == std::string::npos) return false;
    out.flags = static_cast<unsigned>(std::strtoul(value.substr(0, space).c_str(), nullptr, 10));
    out.label = value.substr(space + 1);
    return true;
}

// Lets a unique_ptr own a registry handle: HKEY is a pointer to HKEY__, and the deleter is not run
// for null.
struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<HKEY__, KeyClose>;

// Null for a key that is absent or cannot be opened; the callers leave such a key out of the
// listing.
KeyPtr openKey(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
    return KeyPtr(key);
}

std::vector<std::string> subkeys(HKEY key) {
    std::vector<std::string> out;
    for (DWORD i = 0;; ++i) {
        char name[256] = {};
        // Reset on every pass, because the call replaces the buffer size with the length of the
        // name it returned.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        out.emplace_back(name, length);
    }
    return out;
}

std::string valueLine(HKEY key, const char* name) {
    BYTE data[512] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) {
        return std::string("  ") + name + " missing\n";
    }
    // Type number and raw bytes instead of a formatted value, so a difference in type or in a
    // text's closing zero shows up too.
    return std::string("  ") + name + " type " + std::to_string(type) + " " + hex(data, size) +
           "\n";
}

// Little-endian, put together byte by byte so that alignment does not matter: 20 00 00 00 gives
// 32. The caller makes sure that four bytes are there.
uint32_t dwordAt(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// The elements of a certificate's "Blob", one per line.
std::string blobLines(HKEY key) {
    DWORD size = 0;
    DWORD type = 0;
    // Asks for the size only; the second call fills a buffer of that size.
    if (RegQueryValueExA(key, "Blob", nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return "  Blob missing\n";
    }
    Bytes blob(size);
    RegQueryValueExA(key, "Blob", nullptr, &type, blob.data(), &size);
    std::string out = "  Blob type " + std::to_string(type) + "\n";
    // An element is a 12-byte header, with the id at 0 and the length at 8, followed by its data:
    // a length of 3 moves at by 15. at never passes the end, so the unsigned subtraction cannot
    // wrap.
    for (size_t at = 0; blob.size() - at >= 12;) {
        const uint32_t id = dwordAt(blob, at);
        const uint32_t length = dwordAt(blob, at + 8);
        at += 12;
        // Compared with what is left, not as at + length, which could overflow where size_t has 32
        // bits.
        if (blob.size() - at < length) {
            out += "  element " + std::to_string(id) + " truncated\n";
            break;
        }
        out += "  element " + std::to_string(id) + " " + hex(blob.data() + at, length) + "\n";
        at += length;
    }
    return out;
}

void dumpStore(const char* store, std::string& out) {
    const std::string path =
        std::string("Software\\Microsoft\\SystemCertificates\\") + store + "\\Certificates";
    // Written before the key is opened, so a store that does not exist and one without
    // certificates give the same listing.
    out += std::string("store ") + store + "\n";
    KeyPtr key = openKey(HKEY_CURRENT_USER, path);
    if (!key) return;
    for (const std::string& name : subkeys(key.get())) {
        out += " certificate " + name + "\n";
        KeyPtr cert = openKey(key.get(), name);
        if (cert) out += blobLines(cert.get());
    }
}

// Depth first: a key's line and values come before its subkeys. The values are asked for by name
// in a fixed order, so the order in which the registry holds them has no effect.
void dumpKeys(HKEY key, const std::string& path, std::string& out) {
    for (const std::string& name : subkeys(key)) {
        KeyPtr sub = openKey(key, name);
        if (!sub) continue;
        const std::string subPath = path + "\\" + name;
        out += "key " + subPath + "\n";
        for (const char* value :
             {"KeyLen", "KeyUsage", "Flags", "KeyID", "KeyHint", "TokenID", "TokenName"}) {
            // Tests for presence only. Container keys have no values of their own, and valueLine
            // would print seven "missing" lines for each.
            if (RegQueryValueExA(sub.get(), value, nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS) {
                out += valueLine(sub.get(), value);
            }
        }
        dumpKeys(sub.get(), subPath, out);
    }
}

}  // namespace

// out is cleared once the description is open. After a failure it may hold the entries read so
// far, so it is meant for use only when the result is true.
bool readCardFiles(const std::string& descriptionPath, CardFacts& out, std::string& error) {
    std::ifstream in(descriptionPath, std::ios::binary);
    if (!in) {
        error = "cannot open " + descriptionPath;
        return false;
    }
    out = CardFacts{};
    const std::string folder = folderOf(descriptionPath);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        // Counts skipped lines as well, so the number in a message is the one an editor shows.
        ++number;
        // The file is opened in binary mode, so the "\r" of a Windows line ending is still there
        // and would become part of the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const auto equals = line.find('=');
        // Without "=" this is the whole line, and ok being false sends it to the last branch,
        // where unknown names end too.
        const std::string name = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        bool ok = equals != std::string::npos;
        if (ok && name == "label") {
            out.label = value;
        } else if (ok && name == "serial") {
            out.serial = value;
        } else if (ok && name == "pin") {
            out.pins.emplace_back();
            ok = parsePin(value, out.pins.back());
        } else if (ok && name == "cert") {
            out.certificates.emplace_back();
            ok = parseCert(value, folder, out.certificates.back());
        } else {
            ok = false;
        }
        if (!ok) {
            // A third line "pin=0", which lacks the space, gives: card.txt:3: cannot read "pin=0".
            error =
                descriptionPath + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
            return false;
        }
    }
    return true;
}

// The folder must exist, since opening a file does not create it.
bool writeCardFiles(const CardFacts& card, const std::string& folder) {
    std::ofstream description(folder + "/card.txt", std::ios::binary);
    description << "label=" << card.label << "\nserial=" << card.serial << "\n";
    for (const PinFacts& pin : card.pins)
        description << "pin=" << pin.flags << " " << pin.label << "\n";
    int number = 0;
    for (const CertFacts& cert : card.certificates) {
        const std::string file = "cert" + std::to_string(++number) + ".der";
        std::ofstream der(folder + "/" + file, std::ios::binary);
        der.write(reinterpret_cast<const char*>(cert.der.data()),
                  static_cast<std::streamsize>(cert.der.size()));
        if (!der) return false;
        // Written only after the certificate's own file, for example "cert=ca 46 cert2.der" for
        // the second certificate.
        description << "cert=" << (cert.authority ? "ca " : "user ")
                    << hex(cert.id.data(), cert.id.size()) << " " << file << "\n";
    }
    // Stream errors persist, so a description that could not be opened or written is noticed here,
    // after the certificate files.
    return static_cast<bool>(description);
}

std::string dumpRegistration() {
    std::string out;
    for (const char* store : {"MY", "CA", "ROOT"})
        dumpStore(store, out);
    // Before anything has been registered this key may be absent, and the listing then ends with
    // the stores.
    KeyPtr base = openKey(HKEY_CURRENT_USER, kCspBaseKey);
    if (base) dumpKeys(base.get(), kCspBaseKey, out);
    return out;
}

}  // namespace vaultix::registration
