/*
 * Flattens a card into a map from path text to content text, and checks two states of a card for
 * files that should not have changed or gone. A second way through the code reads the ODF and the
 * directories it lists into NamedFile records, keeping whatever decoded before the first bad
 * element. namedFileViolations joins the two, looking up the named paths in both maps.
 * unusedFileViolations instead takes the files no entry named and asks whether the directory of
 * their class could be read before they were deleted. Both return sentences, and an empty list
 * means nothing was found.
 */
#include "testing/card_files.h"

#include <openssl/evp.h>

#include <functional>
#include <optional>

#include "der_walk.h"
#include "pkcs15/codec.h"

namespace vxtest {
namespace {

using simcard::Bytes;
using simcard::FileNode;
using simcard::FilePath;

const uint16_t kApplication = 0x5015;

// Secrets (keys, PIN values) compared by their SHA-256, so that no copy of them is kept.
std::string fingerprint(simcard::ByteView secret) {
    // A SHA-256 digest is 32 bytes, so it fills the buffer exactly.
    unsigned char digest[32];
    unsigned int size = 0;
    if (EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        return "?";
    return simcard::to_hex(simcard::ByteView(digest, size));
}

// High byte first, the order that encoded paths use: 0x5015 gives the bytes 50 15 and so four hex
// digits.
std::string fidText(uint16_t fid) {
    return simcard::to_hex(Bytes{uint8_t(fid >> 8), uint8_t(fid)});
}

// Writes one map entry per node and recurses with its own key plus "/" as the prefix. The keys
// have to keep the form that pathText builds, because namedFileViolations uses pathText to look
// files up here.
void addFiles(const FileNode& node, const std::string& at,
              std::map<std::string, std::string>& out) {
    const std::string here = at + fidText(node.fid);
    std::string text;
    switch (node.type) {
        case simcard::FileType::Ef:
            text = "ef " + simcard::to_hex(node.data);
            break;
        case simcard::FileType::Key: {
            // An empty key slot is fingerprinted as zero bytes, so that to_pem is called only
            // where there is a key.
            const platform::Secret pem =
                node.key.key.empty() ? platform::Secret{} : node.key.key.to_pem();
            text = "key ref " + std::to_string(node.key.reference) + " use " +
                   std::to_string(node.key.usage) + " pin " + std::to_string(node.key.auth_pin) +
                   " size " + std::to_string(node.key.declared_bytes) + " " +
                   fingerprint(simcard::ByteView(pem.bytes()));
            break;
        }
        case simcard::FileType::Df:
            // The PIN state belongs to the text of the DF, so a spent try alters that text though
            // no file was written. The "df " prefix is also what namedFileViolations tests to
            // leave such changes out.
            text = "df " + simcard::to_hex(node.df_name);
            for (const auto& p : node.pins)
                text += " pin " + std::to_string(p.reference) + " tries " +
                        std::to_string(p.tries_left) + "/" + std::to_string(p.max_tries) + " len " +
                        std::to_string(p.min_length) + ".." + std::to_string(p.max_length) +
                        " value " + fingerprint(simcard::ByteView(p.value.bytes())) +
                        (p.unblocking ? " unblocking" : "");
            break;
    }
    out[here] = text;
    for (const auto& c : node.children)
        addFiles(c, here + "/", out);
}

// A path as an entry holds it, from the MF; a path without 3F00 is taken from the application.
std::optional<FilePath> resolve(const Bytes& path) {
    // Each file identifier takes two bytes, so an empty or odd-sized path names nothing.
    if (path.empty() || path.size() % 2) return std::nullopt;
    if (path[0] == 0x3F && path[1] == 0x00) return simcard::path_from_bytes(path);
    auto rest = simcard::path_from_bytes(path);
    if (!rest) return std::nullopt;
    // A FilePath starts below the MF. The relative path 51 02 therefore becomes {5015, 5102}, the
    // same value as the full path 3F 00 50 15 51 02, and the two compare equal in sets.
    rest->insert(rest->begin(), kApplication);
    return rest;
}

// Each whole element of the file, in order, until one does not fit or padding starts.
void eachElement(const Bytes& file, const std::function<bool(const Bytes&)>& take) {
    size_t off = 0;
    // 00 and FF count as padding, not as tags, so elements behind padding are not seen.
    while (off < file.size() && file[off] != 0x00 && file[off] != 0xFF) {
        const auto e = der::at(file, off);
        // A length that runs past the file ends the walk quietly; the elements handed over before
        // it still count.
        if (!e || e->end() > file.size()) return;
        // The callback gets its own copy of the element, header included, and ends the walk by
        // returning false.
        if (!take(Bytes(file.begin() + long(off), file.begin() + long(e->end())))) return;
        off = e->end();
    }
}

// The path of a data object entry: [1] typeAttributes, its Path SEQUENCE, the OCTET STRING.
std::optional<Bytes> dataObjectPath(const Bytes& entry) {
    const auto outer = der::at(entry, 0);
    if (!outer) return std::nullopt;
    // Starts behind the outer header and steps from child to child, so the attributes in front of
    // the path are skipped whatever their number.
    for (size_t off = outer->header; off < entry.size();) {
        const auto child = der::at(entry, off);
        if (!child || child->end() > entry.size()) return std::nullopt;
        if (entry[off] == 0xA1) {
            // Offsets stay relative to the whole entry. Each step inward adds the header size of
            // the element just read: A1, then the SEQUENCE (30), then the OCTET STRING (04), whose
            // content is the path.
            const auto seq = der::at(entry, off + child->header);
            if (!seq || entry[seq->offset] != 0x30) return std::nullopt;
            const auto str = der::at(entry, seq->offset + seq->header);
            if (!str || entry[str->offset] != 0x04 || str->end() > entry.size())
                return std::nullopt;
            return Bytes(entry.begin() + long(str->offset + str->header),
                         entry.begin() + long(str->end()));
        }
        off = child->end();
    }
    return std::nullopt;
}

// Used only in messages. The trusted and useful kinds share the name of their plain kind.
const char* directoryName(pkcs15::OdfKind kind) {
    switch (kind) {
        case pkcs15::OdfKind::PrivateKeys:
            return "PrKDF";
        case pkcs15::OdfKind::PublicKeys:
        case pkcs15::OdfKind::TrustedPublicKeys:
            return "PuKDF";
        case pkcs15::OdfKind::Certificates:
        case pkcs15::OdfKind::TrustedCertificates:
        case pkcs15::OdfKind::UsefulCertificates:
            return "CDF";
        case pkcs15::OdfKind::DataObjects:
            return "DODF";
        case pkcs15::OdfKind::AuthObjects:
            return "AODF";
        default:
            return "directory";
    }
}

// Kinds without a class here, such as data objects and PIN objects, give nullopt. namedFiles then
// reads data objects with dataObjectPath and takes no entries from the rest.
std::optional<pkcs15::ObjectClass> objectClass(pkcs15::OdfKind kind) {
    switch (kind) {
        case pkcs15::OdfKind::PrivateKeys:
            return pkcs15::ObjectClass::PrivateKey;
        case pkcs15::OdfKind::PublicKeys:
        case pkcs15::OdfKind::TrustedPublicKeys:
            return pkcs15::ObjectClass::PublicKey;
        case pkcs15::OdfKind::Certificates:
        case pkcs15::OdfKind::TrustedCertificates:
        case pkcs15::OdfKind::UsefulCertificates:
            return pkcs15::ObjectClass::Certificate;
        default:
            return std::nullopt;
    }
}

}  // namespace

std::string pathText(const FilePath& path) {
    std::string out = fidText(simcard::kMasterFile);
    for (uint16_t fid : path)
        out += "/" + fidText(fid);
    return out;
}

std::map<std::string, std::string> cardFiles(const simcard::CardModel& card) {
    std::map<std::string, std::string> out;
    addFiles(card.mf, "", out);
    return out;
}

// Deleted and changed files come first in path order, then the created ones, so the result is the
// same for the same two maps.
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
    std::vector<std::string> out;
    for (const auto& [path, text] : before) {
        const auto it = after.find(path);
        if (it == after.end())
            out.push_back(path + " deleted");
        else if (it->second != text)
            out.push_back(path + " changed");
    }
    for (const auto& [path, text] : after)
        if (!before.count(path)) out.push_back(path + " created");
    return out;
}

std::vector<NamedFile> namedFiles(const simcard::CardModel& card) {
    std::vector<NamedFile> out;
    // Without an ODF that is an ordinary file no directory can be found, and the list is empty.
    const FileNode* odfFile = card.find({kApplication, 0x5031});
    if (!odfFile || odfFile->type != simcard::FileType::Ef) return out;
    std::vector<pkcs15::OdfEntry> odf;
    // Decoded one element at a time, not as a whole, so that a damaged entry hides only itself and
    // those behind it.
    eachElement(odfFile->data, [&](const Bytes& element) {
        auto one = pkcs15::decode_odf(element);
        if (!one) return false;
        odf.insert(odf.end(), one.value->begin(), one.value->end());
        return true;
    });
    for (const auto& d : odf) {
        const auto dirPath = resolve(d.path);
        if (!dirPath) continue;
        NamedFile named;
        named.path = *dirPath;
        named.by = std::string("ODF entry for the ") + directoryName(d.kind);
        // The directory file gets a record of its own, pushed before the file is looked up, so it
        // is listed even if it is missing or is a DF.
        named.directory = true;
        out.push_back(named);
        const FileNode* dir = card.find(*dirPath);
        if (!dir || dir->type != simcard::FileType::Ef) continue;
        const auto cls = objectClass(d.kind);
        eachElement(dir->data, [&](const Bytes& entry) {
            NamedFile f;
            Bytes path;
            if (cls) {
                auto o = pkcs15::decode_object(*cls, entry);
                // An entry that does not decode ends this directory only; the loop goes on with
                // the next ODF entry.
                if (!o) return false;
                path = o.value->path;
                f.id = o.value->id;
                f.authority = o.value->authority;
                f.by = std::string(directoryName(d.kind)) + " entry \"" + o.value->label + "\" (" +
                       simcard::to_hex(o.value->id) + ")";
            } else if (d.kind == pkcs15::OdfKind::DataObjects) {
                auto p = dataObjectPath(entry);
                if (!p) return false;
                path = *p;
                f.by = "DODF entry";
            } else {
                return false;
            }
            // An entry whose path cannot be resolved adds no record, but the entries after it are
            // still read.
            if (const auto resolved = resolve(path)) {
                f.path = *resolved;
                out.push_back(f);
            }
            return true;
        });
    }
    return out;
}

std::vector<std::string> namedFileViolations(const simcard::CardModel& before,
                                             const simcard::CardModel& after,
                                             const std::set<FilePath>& mayGo) {
    std::vector<std::string> out;
    const auto beforeFiles = cardFiles(before);
    const auto afterFiles = cardFiles(after);
    // The directory structure: writes rewrite these files, and replace a directory file by a
    // new one that the ODF names instead.
    std::set<FilePath> structure = {{kApplication, 0x5031}, {kApplication, 0x5032}, {0x2F00}};
    // Needed to judge a deleted directory: it may go once the new ODF no longer lists it.
    std::set<FilePath> listedAfter;
    for (const NamedFile& f : namedFiles(after))
        if (f.directory) listedAfter.insert(f.path);
    const std::vector<NamedFile> named = namedFiles(before);
    for (const NamedFile& f : named)
        if (f.directory) structure.insert(f.path);
    std::set<FilePath> seen;
    for (const NamedFile& f : named) {
        // A file named by several entries is checked once and reported under the first of them.
        // Paths in mayGo are not checked at all.
        if (mayGo.count(f.path) || !seen.insert(f.path).second) continue;
        const std::string key = pathText(f.path);
        const auto was = beforeFiles.find(key);
        const auto now = afterFiles.find(key);
        const std::string what = key + " (named by " + f.by + ")";
        // True also for the ODF, 5032 and EF.DIR when some entry names them, so rewriting them is
        // no violation.
        const bool directory = structure.count(f.path) > 0;
        if (was == beforeFiles.end()) {
            if (now != afterFiles.end() && !directory)
                out.push_back(what + " was missing and was created");
        } else if (now == afterFiles.end()) {
            // If the certificates move from 4404 to a new file and the new ODF lists that one,
            // deleting 4404 passes. If the new ODF still lists 4404, it is reported.
            if (!directory || listedAfter.count(f.path)) out.push_back(what + " deleted");
        } else if (!directory && was->second != now->second && was->second.rfind("df ", 0) != 0) {
            out.push_back(what + " overwritten");
        }
    }
    return out;
}

// Looks only at direct children of the application that no entry named before and that are gone
// after. A deleted key file can give two messages, one for the missing permission and one for the
// state of its directory.
std::vector<std::string> unusedFileViolations(const simcard::CardModel& before,
                                              const simcard::CardModel& after, bool keysMayGo) {
    std::vector<std::string> out;
    const simcard::FileNode* app = before.find({kApplication});
    if (!app) return out;
    std::set<FilePath> named;
    for (const NamedFile& f : namedFiles(before))
        named.insert(f.path);
    // The directories of each class, as the ODF lists them: each must decode to some entries.
    std::map<pkcs15::ObjectClass, std::string> fault;
    std::map<pkcs15::ObjectClass, bool> listed;
    const simcard::FileNode* odfFile = before.find({kApplication, 0x5031});
    // Here the ODF is decoded as a whole, unlike in namedFiles. If that fails no directory is
    // recorded, and each deleted file of the three classes is reported with its directory as empty
    // or missing.
    const auto odf = odfFile && odfFile->type == simcard::FileType::Ef
                         ? pkcs15::decode_odf(odfFile->data)
                         : pkcs15::Decoded<std::vector<pkcs15::OdfEntry>>::fail("no ODF");
    for (const auto& d : odf ? *odf.value : std::vector<pkcs15::OdfEntry>{}) {
        const auto cls = objectClass(d.kind);
        const auto at = resolve(d.path);
        if (!cls || !at) continue;
        const simcard::FileNode* dir = before.find(*at);
        const auto decoded = pkcs15::decode_directory(
            *cls, dir && dir->type == simcard::FileType::Ef ? dir->data : Bytes{});
        // One unreadable directory marks its whole class, even if another of that class has
        // entries, because the fault is tested first below.
        if (!dir || dir->type != simcard::FileType::Ef || !decoded)
            fault[*cls] = "could not be read";
        else if (!decoded.value->empty())
            listed[*cls] = true;
    }
    // The high byte of the file identifier tells the class: 0x5103 >> 8 is 0x51, a private key
    // file.
    const std::pair<uint8_t, pkcs15::ObjectClass> classes[] = {
        {0x51, pkcs15::ObjectClass::PrivateKey},
        {0x52, pkcs15::ObjectClass::PublicKey},
        {0x55, pkcs15::ObjectClass::Certificate}};
    // Indexed by the numeric value of ObjectClass, so the order has to follow that enum.
    const char* names[] = {"AODF", "PrKDF", "PuKDF", "CDF"};
    for (const auto& file : app->children) {
        const FilePath path = {kApplication, file.fid};
        if (named.count(path) || after.find(path)) continue;
        const std::string what = pathText(path) + " (no entry named it) deleted";
        if (file.type == simcard::FileType::Key && !keysMayGo)
            out.push_back(what + ": a key file, without --delete-keys");
        for (const auto& [high, cls] : classes) {
            if ((file.fid >> 8) != high) continue;
            const std::string dir = names[static_cast<int>(cls)];
            if (fault.count(cls))
                out.push_back(what + " while the " + dir + " " + fault[cls]);
            else if (!listed[cls])
                out.push_back(what + " while the " + dir + " is empty or missing");
        }
    }
    return out;
}

}  // namespace vxtest
