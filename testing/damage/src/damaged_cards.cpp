/*
 * Makes one changed card for each row of a table: damagedCard copies the demo card and passes the
 * copy to the row's function, which edits it in place or replaces it. Raw damage rewrites the
 * bytes of a file, so its encoding itself is broken. Damage to entries decodes a directory, the
 * ODF or EF.DIR, changes the objects and encodes them again, so the encoding holds and only the
 * content is odd. Where a row needs both, the entries have to be changed first, since the decoding
 * helpers throw on a broken file. Helpers also throw when a file they must change is not there.
 */
#include "testing/damaged_cards.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "der_walk.h"
#include "pkcs15/codec.h"
#include "simcard/personalize.h"
#include "testing/cards.h"
#include "testing/certificates.h"

namespace vxtest {
namespace {

using simcard::Bytes;
using simcard::CardModel;
using simcard::FilePath;
using Cls = pkcs15::ObjectClass;
namespace layout = simcard::layout;

// Paths as entries hold them.
const Bytes kMfPath = {0x3F, 0x00};
const Bytes kAppPath = {0x3F, 0x00, 0x50, 0x15};
const Bytes kOdfPath = {0x3F, 0x00, 0x50, 0x15, 0x50, 0x31};
const Bytes kDirPath = {0x3F, 0x00, 0x2F, 0x00};
// The encoded form of a path from the MF: 0x5102 gives 3F 00 50 15 51 02. FilePath values, used to
// find files in the model, leave out the 3F00.
Bytes appFile(uint16_t fid) {
    return {0x3F, 0x00, 0x50, 0x15, uint8_t(fid >> 8), uint8_t(fid)};
}
const Bytes kSignatureId = {0x45};
// KEY46, CERT46 and PUBKEY46 change the entry with this iD. Its key is in file 5102 and its
// certificate in 5502, numbers that the relative path rows and the rows removing those files
// repeat.
const Bytes kEncryptionId = {0x46};
// Its address is a template argument of FileDamage, so it has to stay a namespace-scope object.
// addDodf writes the same identifier, 4405, into the ODF.
const FilePath kDodf = {0x5015, 0x4405};

// --- files -------------------------------------------------------------------------------

simcard::FileNode& node(CardModel& c, const FilePath& path) {
    simcard::FileNode* n = c.find(path);
    // Throwing here keeps a row from passing as damage when its file was not on the card.
    if (!n) throw std::runtime_error("damage: no file " + simcard::path_to_text(path));
    return *n;
}

// Erases the node from its parent's children, and with it everything below. The path must not be
// empty; for a file directly under the MF the parent path is empty and has to lead to the MF.
// References to sibling nodes are not valid afterwards.
void removeFile(CardModel& c, const FilePath& path) {
    auto& siblings = node(c, FilePath(path.begin(), path.end() - 1)).children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->fid == path.back()) {
            siblings.erase(it);
            return;
        }
    throw std::runtime_error("damage: no file to remove");
}

// The file goes first, so that its identifier is free for the DF.
void makeDf(CardModel& c, const FilePath& path) {
    removeFile(c, path);
    c.add_df(path);
}

// A reference into the model, valid only until the tree changes. The FileDamage functions build a
// new byte string from it before put is called.
Bytes& data(CardModel& c, const FilePath& path) {
    return node(c, path).data;
}

void put(CardModel& c, const FilePath& path, Bytes bytes) {
    if (!c.put_file(path, std::move(bytes))) throw std::runtime_error("damage: cannot put");
}

// --- DER of a directory file -------------------------------------------------------------

der::Element first(const Bytes& file) {
    const auto e = der::at(file, 0);
    // The callers copy up to e.end(), so an element that claims more than the file holds is
    // refused here.
    if (!e || e->end() > file.size()) throw std::runtime_error("damage: no first element");
    return *e;
}

// A file of 40 bytes keeps 35, which leaves the element at its end claiming more than is there.
// One of 5 bytes or fewer is set to a single byte, so the size never goes below one.
Bytes cutShort(Bytes file) {
    file.resize(file.size() > 5 ? file.size() - 5 : 1);
    return file;
}

// 5A is neither 00 nor FF, so it cannot pass for padding. Read as an element, it is tag 5A with
// length 5A, 90 bytes, of which one is left.
Bytes trailing(Bytes file) {
    file.insert(file.end(), {0x5A, 0x5A, 0x5A});
    return file;
}

// The first element with an indefinite length (content, then end-of-contents).
Bytes indefinite(const Bytes& file) {
    // 30 03 02 01 05 becomes 30 80 02 01 05 00 00. Elements after the first are kept behind the
    // end mark. Only one byte is copied as the tag, so the first element must have a one-byte tag.
    const der::Element e = first(file);
    Bytes out = {file[0], 0x80};
    out.insert(out.end(), file.begin() + long(e.header), file.begin() + long(e.end()));
    out.insert(out.end(), {0x00, 0x00});
    out.insert(out.end(), file.begin() + long(e.end()), file.end());
    return out;
}

// The first element claiming about 2 GB.
Bytes hugeLength(const Bytes& file) {
    const der::Element e = first(file);
    // 84 announces four length bytes, here 2,147,483,647, the largest value a signed 32-bit number
    // holds. The content stays as it was: 30 03 02 01 05 becomes 30 84 7F FF FF FF 02 01 05.
    Bytes out = {file[0], 0x84, 0x7F, 0xFF, 0xFF, 0xFF};
    out.insert(out.end(), file.begin() + long(e.header), file.end());
    return out;
}

// The first element's first child claims 16 bytes more than its parent holds.
Bytes innerPastOuter(const Bytes& file) {
    const der::Element outer = first(file);
    const auto inner = der::at(file, outer.header);
    if (!inner) throw std::runtime_error("damage: no inner element");
    Bytes content = {file[inner->offset]};
    // With a single child, 30 03 02 01 05 becomes 30 03 02 11 05: the inner element now claims 17
    // bytes and one follows.
    const Bytes longer = der::length(inner->length + 16);
    content.insert(content.end(), longer.begin(), longer.end());
    content.insert(content.end(), file.begin() + long(inner->offset + inner->header),
                   file.begin() + long(outer.end()));
    Bytes out = {file[0]};
    // The outer length is worked out anew, because a longer inner length can need more bytes: 120
    // fits in one, 136 takes two (81 88). The outer element so stays right, and the elements
    // behind it are still found.
    const Bytes len = der::length(content.size());
    out.insert(out.end(), len.begin(), len.end());
    out.insert(out.end(), content.begin(), content.end());
    out.insert(out.end(), file.begin() + long(outer.end()), file.end());
    return out;
}

// --- entries -----------------------------------------------------------------------------

std::vector<pkcs15::Object> entries(const CardModel& c, const FilePath& dir, Cls cls) {
    // A missing directory is decoded as empty bytes; one that does not decode throws.
    const simcard::FileNode* f = c.find(dir);
    auto decoded = pkcs15::decode_directory(cls, f ? f->data : Bytes{});
    if (!decoded) throw std::runtime_error("damage: directory does not decode: " + decoded.error);
    return *decoded.value;
}

void putEntries(CardModel& c, const FilePath& dir, const std::vector<pkcs15::Object>& objects) {
    put(c, dir, pkcs15::encode_directory(objects));
}

// Applies the change to each object with the iD and writes the whole directory back. If no object
// has the iD, the directory is only encoded again. The iD is compared before the change, so the
// change may set a new one.
template <class Change>
void editEntry(CardModel& c, const FilePath& dir, Cls cls, const Bytes& id, Change change) {
    auto objects = entries(c, dir, cls);
    for (auto& o : objects)
        if (o.id == id) change(o);
    putEntries(c, dir, objects);
}

// Removes the entry only. The file it named stays on the card unless the row removes it too.
void dropEntry(CardModel& c, const FilePath& dir, Cls cls, const Bytes& id) {
    auto objects = entries(c, dir, cls);
    std::erase_if(objects, [&](const pkcs15::Object& o) { return o.id == id; });
    putEntries(c, dir, objects);
}

void repeatEntry(CardModel& c, const FilePath& dir, Cls cls, const Bytes& id) {
    auto objects = entries(c, dir, cls);
    // Loops over a copy, since push_back on the vector being walked would invalidate its
    // iterators. The repeated entry lands at the end and names the same file.
    for (const auto& o : std::vector<pkcs15::Object>(objects))
        if (o.id == id) objects.push_back(o);
    putEntries(c, dir, objects);
}

// The ODF must still be on the card, as the result of find is used directly.
std::vector<pkcs15::OdfEntry> odf(const CardModel& c) {
    auto decoded = pkcs15::decode_odf(c.find(layout::kOdf)->data);
    if (!decoded) throw std::runtime_error("damage: ODF does not decode");
    return *decoded.value;
}

void putOdf(CardModel& c, const std::vector<pkcs15::OdfEntry>& entries) {
    put(c, layout::kOdf, pkcs15::encode_odf(entries));
}

// Changes each entry of the kind, so a kind listed twice would have both moved. The directory
// files themselves are not touched.
void odfPath(CardModel& c, pkcs15::OdfKind kind, const Bytes& path) {
    auto entries = odf(c);
    for (auto& e : entries)
        if (e.kind == kind) e.path = path;
    putOdf(c, entries);
}

// The directory file stays on the card but nothing lists it any more.
void odfDrop(CardModel& c, pkcs15::OdfKind kind) {
    auto entries = odf(c);
    std::erase_if(entries, [&](const pkcs15::OdfEntry& e) { return e.kind == kind; });
    putOdf(c, entries);
}

// A data object entry (opaque, indirect) naming the path.
Bytes dataObjectEntry(const std::string& label, const Bytes& path) {
    // For a path of 6 bytes this gives 04 06, inside 30 08, inside A1 0A: the nesting that
    // dataObjectPath in card_files.cpp takes apart.
    const Bytes pathSeq = pkcs15::der::tlv(0x30, pkcs15::der::tlv(0x04, path));
    return pkcs15::der::constructed(
        0x30, {pkcs15::der::tlv(0x30, pkcs15::der::tlv(0x0C, Bytes(label.begin(), label.end()))),
               pkcs15::der::tlv(0x30, pkcs15::der::tlv(0x0C, Bytes{'A', 'p', 'p'})),
               pkcs15::der::tlv(0xA1, pathSeq)});
}

// A DODF in 4405 with one data object (file 5001) as the card's last directory.
void addDodf(CardModel& c, const Bytes& objectPath = appFile(0x5001)) {
    // This file is made whatever path the entry gets. With another objectPath, as in
    // dodf_names_key_file, 5001 is therefore a file that no entry names.
    put(c, {0x5015, 0x5001}, {'n', 'o', 't', 'e', 's'});
    put(c, kDodf, dataObjectEntry("Notes", objectPath));
    auto entries = odf(c);
    // Goes to the end of the ODF, so the entries already there keep their order.
    entries.push_back({pkcs15::OdfKind::DataObjects, appFile(0x4405)});
    putOdf(c, entries);
}

// --- PINs --------------------------------------------------------------------------------

bool unblocking(const pkcs15::Object& pin) {
    // The flag alone tells a PUK from a user PIN; order and label play no part.
    return pin.pin.flags & pkcs15::pin_flags::kUnblockingPin;
}

// Hands over the whole list, so that a row can erase, reorder or append PIN objects and not just
// edit them.
template <class Change>
void editPins(CardModel& c, Change change) {
    auto pins = entries(c, layout::kAodf, Cls::Pin);
    change(pins);
    putEntries(c, layout::kAodf, pins);
}

// Changes each PIN object without the unblocking flag and leaves the PUK as it is. Only the AODF
// entry changes, not the PIN the card model itself holds.
template <class Change>
void editUserPin(CardModel& c, Change change) {
    editPins(c, [&](std::vector<pkcs15::Object>& pins) {
        for (auto& p : pins)
            if (!unblocking(p)) change(p);
    });
}

// --- EF.DIR ------------------------------------------------------------------------------

void applicationPath(CardModel& c, const Bytes& path) {
    auto apps = pkcs15::decode_dir(c.find(layout::kDir)->data);
    if (!apps) throw std::runtime_error("damage: EF.DIR does not decode");
    Bytes out;
    // Each application gets the same path, and the file is built again from all of them.
    for (auto a : *apps.value) {
        a.path = path;
        const Bytes one = pkcs15::encode_application(a);
        out.insert(out.end(), one.begin(), one.end());
    }
    put(c, layout::kDir, out);
}

// --- files no entry names, crowded cards --------------------------------------------------

void copyFile(CardModel& c, const FilePath& from, uint16_t fid, uint8_t keyReference = 0) {
    // A full copy is taken before the push, because adding a child may move the node it came from.
    simcard::FileNode copy = node(c, from);
    copy.fid = fid;
    // Zero means keep the reference of the source, which suits files without a key.
    if (keyReference) copy.key.reference = keyReference;
    node(c, {0x5015}).children.push_back(copy);
}

CardModel cardWithKeys(int count) {
    simcard::CardProfile p;
    p.serial = {1, 2, 3, 4, 5, 6};
    p.ca_bits = 1024;
    return simcard::build_card(withUserKeys(p, count, 1024));
}

// The profile allows 32 keys: a 33rd is the demo card's signature key with its public key and
// certificate, under iD 70, key reference 33 and files 5170, 5270 and 5570.
void addThirtyThirdKey(CardModel& c) {
    // Taken from the demo card because the crowded card is already full. File, entry and key
    // reference are all renumbered, so that the copy does not collide with a key on it.
    const CardModel& donor = demoCard();
    const Bytes id = {0x70};
    const struct {
        const FilePath& directory;
        Cls cls;
        uint16_t from, to;
    } parts[] = {{layout::kPrkdf, Cls::PrivateKey, 0x5101, 0x5170},
                 {layout::kPukdf, Cls::PublicKey, 0x5201, 0x5270},
                 {layout::kCdf, Cls::Certificate, 0x5501, 0x5570}};
    for (const auto& part : parts) {
        simcard::FileNode file = *donor.find({0x5015, part.from});
        file.fid = part.to;
        // Only the private key file holds a reference. It has to equal the one set in the entry
        // below, or the entry would point to no key.
        if (file.type == simcard::FileType::Key) file.key.reference = 33;
        // Pushed as a node and not through put, which takes bytes only and would lose the file
        // type and the key.
        node(c, {0x5015}).children.push_back(file);
        auto objects = entries(c, part.directory, part.cls);
        for (auto o : entries(donor, part.directory, part.cls))
            if (o.id == kSignatureId) {
                o.id = id;
                o.label = "Key 33";
                o.path = appFile(part.to);
                // An entry without a key reference stays without one.
                if (o.key_reference) o.key_reference = 33;
                objects.push_back(o);
            }
        putEntries(c, part.directory, objects);
    }
}

// Certificates added to the CDF, each in a file of its own from 5510 on.
void addCertificates(CardModel& c, int count, bool authorities) {
    // Generated on the first call and kept, so later cards do not wait for another RSA key.
    static const Pkey caKey = rsaKey(1024);
    auto certs = entries(c, layout::kCdf, Cls::Certificate);
    // A copy, since the vector grows below and a reference to its first object could be left
    // dangling. The CDF must hold at least one certificate.
    const pkcs15::Object model = certs.front();
    const Bytes userCert = c.find({0x5015, 0x5501})->data;
    for (int i = 0; i < count; ++i) {
        // 40 certificates take 5510 to 5537, clear of 5501 and 5502. The count is what gets added,
        // so ca_certs_9 asks for 8 and certs_40 for 37.
        const uint16_t fid = static_cast<uint16_t>(0x5510 + i);
        pkcs15::Object o = model;
        o.authority = authorities;
        o.label = (authorities ? "Campaign CA " : "Copy ") + std::to_string(i + 1);
        // Two bytes long, so it cannot equal the one-byte iDs 45 and 46. The first byte keeps
        // authorities and copies apart, the second numbers them from 10.
        o.id = {uint8_t(authorities ? 0xCA : 0x60), uint8_t(0x10 + i)};
        o.path = appFile(fid);
        // Without authorities each file gets the same certificate bytes, so the copies differ only
        // in label, iD and path.
        Bytes der = userCert;
        if (authorities) {
            CertSpec spec;
            spec.commonName = o.label;
            spec.ca = true;
            // Gives each authority certificate its own serial number, as they all share one key.
            spec.serial = 100 + i;
            const Cert cert = makeCert(caKey.get(), spec, nullptr, caKey.get());
            der = derOf(cert.get());
        }
        put(c, {0x5015, fid}, der);
        certs.push_back(o);
    }
    // Written once, after the loop, so the directory is not decoded and encoded again for each
    // certificate.
    putEntries(c, layout::kCdf, certs);
}

// --- the table ---------------------------------------------------------------------------

template <const FilePath* File>
struct FileDamage {
    // The file is a template argument because DamageKind holds a plain function pointer, which has
    // no room for a captured path.
    static void missing(CardModel& c) { removeFile(c, *File); }
    // The file stays on the card with no content, a different case from missing, where looking it
    // up fails.
    static void empty(CardModel& c) { put(c, *File, {}); }
    static void truncated(CardModel& c) { put(c, *File, cutShort(data(c, *File))); }
    static void trailingBytes(CardModel& c) { put(c, *File, trailing(data(c, *File))); }
    // This one and the next two need a whole first element and throw on a file without one.
    static void indefiniteLength(CardModel& c) { put(c, *File, indefinite(data(c, *File))); }
    static void hugeLen(CardModel& c) { put(c, *File, hugeLength(data(c, *File))); }
    static void pastOuter(CardModel& c) { put(c, *File, innerPastOuter(data(c, *File))); }
    static void isDf(CardModel& c) { makeDf(c, *File); }
};

using Odf = FileDamage<&layout::kOdf>;
using TokenInfo = FileDamage<&layout::kTokenInfo>;
using Dir = FileDamage<&layout::kDir>;
using Aodf = FileDamage<&layout::kAodf>;
using Prkdf = FileDamage<&layout::kPrkdf>;
using Pukdf = FileDamage<&layout::kPukdf>;
using Cdf = FileDamage<&layout::kCdf>;
using Dodf = FileDamage<&kDodf>;

// The DODF has to be added first, since the damage functions for it throw when 4405 is not there.
template <void (*Damage)(CardModel&)>
void withDodf(CardModel& c) {
    addDodf(c);
    Damage(c);
}

// The change is pasted into a lambda without captures, which is what lets it turn into the
// function pointer of DamageKind. It may therefore use only constants and functions of this
// namespace.
#define KEY46(change) \
    [](CardModel& c) { editEntry(c, layout::kPrkdf, Cls::PrivateKey, kEncryptionId, change); }
#define CERT46(change) \
    [](CardModel& c) { editEntry(c, layout::kCdf, Cls::Certificate, kEncryptionId, change); }
#define PUBKEY46(change) \
    [](CardModel& c) { editEntry(c, layout::kPukdf, Cls::PublicKey, kEncryptionId, change); }
// An argument with a comma inside braces needs its own parentheses, as in (Bytes{0x51, 0x02}), or
// the preprocessor splits it in two.
#define PATH(p) [](pkcs15::Object& o) { o.path = p; }

// Rows only hold names and function pointers. No card is built or changed until damagedCard runs a
// row.
const std::vector<DamageKind> kKinds = {
    // ODF
    {"odf_missing", Odf::missing},
    {"odf_empty", Odf::empty},
    {"odf_truncated", Odf::truncated},
    {"odf_trailing_bytes", Odf::trailingBytes},
    {"odf_indefinite_length", Odf::indefiniteLength},
    {"odf_huge_length", Odf::hugeLen},
    {"odf_length_past_outer", Odf::pastOuter},
    {"odf_is_a_df", Odf::isDf},
    {"odf_prkdf_as_cdf",
     [](CardModel& c) { odfPath(c, pkcs15::OdfKind::Certificates, appFile(0x4402)); }},
    {"odf_cdf_twice",
     [](CardModel& c) {
         // The second entry names a CDF file again, so a reader that follows each entry meets its
         // certificates twice.
         auto e = odf(c);
         e.push_back({pkcs15::OdfKind::Certificates, appFile(0x4404)});
         putOdf(c, e);
     }},
    {"odf_cdf_names_mf", [](CardModel& c) { odfPath(c, pkcs15::OdfKind::Certificates, kMfPath); }},
    {"odf_cdf_names_odf",
     [](CardModel& c) { odfPath(c, pkcs15::OdfKind::Certificates, kOdfPath); }},
    {"odf_prkdf_missing_file",
     [](CardModel& c) { odfPath(c, pkcs15::OdfKind::PrivateKeys, appFile(0x4499)); }},
    {"odf_relative_paths",
     [](CardModel& c) {
         auto e = odf(c);
         // Cuts the leading 3F 00 50 15 from each path, so 3F 00 50 15 44 02 becomes 44 02. Each
         // path must have at least those four bytes.
         for (auto& d : e)
             d.path.erase(d.path.begin(), d.path.begin() + 4);
         putOdf(c, e);
     }},
    {"odf_without_cdf", [](CardModel& c) { odfDrop(c, pkcs15::OdfKind::Certificates); }},
    {"odf_without_prkdf", [](CardModel& c) { odfDrop(c, pkcs15::OdfKind::PrivateKeys); }},
    // TokenInfo
    {"tokeninfo_missing", TokenInfo::missing},
    {"tokeninfo_empty", TokenInfo::empty},
    {"tokeninfo_truncated", TokenInfo::truncated},
    {"tokeninfo_trailing_bytes", TokenInfo::trailingBytes},
    {"tokeninfo_is_a_df", TokenInfo::isDf},
    // EF.DIR
    {"efdir_missing", Dir::missing},
    {"efdir_empty", Dir::empty},
    {"efdir_truncated", Dir::truncated},
    {"efdir_path_missing_df",
     [](CardModel& c) {
         applicationPath(c, {0x3F, 0x00, 0x44, 0x44});
     }},
    {"efdir_path_to_mf", [](CardModel& c) { applicationPath(c, kMfPath); }},
    // AODF and PIN objects
    {"aodf_missing", Aodf::missing},
    {"aodf_empty", Aodf::empty},
    {"aodf_truncated", Aodf::truncated},
    {"aodf_indefinite_length", Aodf::indefiniteLength},
    {"aodf_huge_length", Aodf::hugeLen},
    {"aodf_not_in_odf", [](CardModel& c) { odfDrop(c, pkcs15::OdfKind::AuthObjects); }},
    {"pin_puk_only",
     [](CardModel& c) {
         editPins(c,
                  [](auto& pins) { std::erase_if(pins, [](auto& p) { return !unblocking(p); }); });
     }},
    {"pin_puk_first",
     [](CardModel& c) {
         // The stable form keeps the order inside both groups, so the PUK moving ahead is the only
         // change.
         editPins(c, [](auto& pins) {
             std::stable_partition(pins.begin(), pins.end(), [](auto& p) { return unblocking(p); });
         });
     }},
    {"pin_min_above_max",
     [](CardModel& c) {
         // No PIN length can satisfy both limits, as the shortest allowed is 8 and the longest 4.
         editUserPin(c, [](pkcs15::Object& p) {
             p.pin.min_length = 8;
             p.pin.max_length = 4;
         });
     }},
    {"pin_unknown_reference",
     [](CardModel& c) { editUserPin(c, [](pkcs15::Object& p) { p.pin.reference = 9; }); }},
    {"pin_listed_twice",
     [](CardModel& c) {
         editPins(c, [](auto& pins) {
             for (const auto& p : std::vector<pkcs15::Object>(pins))
                 if (!unblocking(p)) pins.push_back(p);
         });
     }},
    // PrKDF
    {"prkdf_missing", Prkdf::missing},
    {"prkdf_empty", Prkdf::empty},
    {"prkdf_truncated", Prkdf::truncated},
    {"prkdf_trailing_bytes", Prkdf::trailingBytes},
    {"prkdf_indefinite_length", Prkdf::indefiniteLength},
    {"prkdf_huge_length", Prkdf::hugeLen},
    {"prkdf_length_past_outer", Prkdf::pastOuter},
    {"prkdf_is_a_df", Prkdf::isDf},
    {"key_file_missing",
     [](CardModel& c) {
         // The PrKDF entry stays and now names a file that is not there.
         removeFile(c, {0x5015, 0x5102});
     }},
    {"key_path_mf", KEY46(PATH(kMfPath))},
    {"key_path_df", KEY46(PATH(kAppPath))},
    {"key_path_odf", KEY46(PATH(kOdfPath))},
    {"key_path_efdir", KEY46(PATH(kDirPath))},
    {"key_path_other_key", KEY46(PATH(appFile(0x5101)))},
    {"key_path_missing_file", KEY46(PATH(appFile(0x5199)))},
    {"key_path_relative", KEY46(PATH((Bytes{0x51, 0x02})))},
    {"key_reference_unknown", KEY46([](pkcs15::Object& o) { o.key_reference = 9; })},
    {"two_keys_one_id", KEY46([](pkcs15::Object& o) { o.id = kSignatureId; })},
    {"key_entry_twice",
     [](CardModel& c) { repeatEntry(c, layout::kPrkdf, Cls::PrivateKey, kEncryptionId); }},
    {"unused_key_file",
     [](CardModel& c) {
         // The copy gets key reference 3 and no PrKDF entry, so only a look through the files
         // themselves finds it.
         copyFile(c, {0x5015, 0x5102}, 0x5103, 3);
     }},
    // PuKDF
    {"pukdf_missing", Pukdf::missing},
    {"pukdf_truncated", Pukdf::truncated},
    {"pubkey_path_other_cert", PUBKEY46(PATH(appFile(0x5501)))},
    {"pubkey_path_missing_file", PUBKEY46(PATH(appFile(0x5299)))},
    // CDF
    {"cdf_missing", Cdf::missing},
    {"cdf_empty", Cdf::empty},
    {"cdf_truncated", Cdf::truncated},
    {"cdf_trailing_bytes", Cdf::trailingBytes},
    {"cdf_indefinite_length", Cdf::indefiniteLength},
    {"cdf_huge_length", Cdf::hugeLen},
    {"cdf_length_past_outer", Cdf::pastOuter},
    {"cdf_is_a_df", Cdf::isDf},
    {"cert_file_missing",
     [](CardModel& c) {
         removeFile(c, {0x5015, 0x5502});
     }},
    {"cert_path_mf", CERT46(PATH(kMfPath))},
    {"cert_path_df", CERT46(PATH(kAppPath))},
    {"cert_path_odf", CERT46(PATH(kOdfPath))},
    {"cert_path_efdir", CERT46(PATH(kDirPath))},
    {"cert_path_other_cert", CERT46(PATH(appFile(0x5501)))},
    {"cert_path_key_file", CERT46(PATH(appFile(0x5101)))},
    {"cert_path_missing_file", CERT46(PATH(appFile(0x5599)))},
    {"cert_path_relative", CERT46(PATH((Bytes{0x55, 0x02})))},
    {"cert_entry_twice",
     [](CardModel& c) { repeatEntry(c, layout::kCdf, Cls::Certificate, kEncryptionId); }},
    {"ca_cert_with_key_id",
     [](CardModel& c) {
         // The authority certificate takes iD 45, so a search by that iD alone can meet it as well
         // as the user certificate.
         auto certs = entries(c, layout::kCdf, Cls::Certificate);
         for (auto& o : certs)
             if (o.authority) o.id = kSignatureId;
         putEntries(c, layout::kCdf, certs);
     }},
    {"user_cert_without_key",
     [](CardModel& c) {
         // Entry and key file both go, otherwise this would be the case of an unused key file. The
         // certificate with iD 46 stays behind.
         dropEntry(c, layout::kPrkdf, Cls::PrivateKey, kEncryptionId);
         removeFile(c, {0x5015, 0x5102});
     }},
    {"unused_cert_file",
     [](CardModel& c) {
         copyFile(c, {0x5015, 0x5502}, 0x5509);
     }},
    // DODF
    {"dodf_truncated", withDodf<Dodf::truncated>},
    {"dodf_missing", withDodf<Dodf::missing>},
    {"dodf_names_key_file", [](CardModel& c) { addDodf(c, appFile(0x5101)); }},
    {"dodf_names_missing_file", [](CardModel& c) { addDodf(c, appFile(0x5099)); }},
    {"dodf_is_the_prkdf",
     [](CardModel& c) {
         // The order matters: addDodf makes the data object entry that odfPath then redirects.
         // Afterwards 4402 is listed under two kinds and 4405 under none.
         addDodf(c);
         odfPath(c, pkcs15::OdfKind::DataObjects, appFile(0x4402));
     }},
    // Limits
    {"keys_32", [](CardModel& c) { c = cardWithKeys(32); }},
    {"keys_33",
     [](CardModel& c) {
         // The demo card passed in is dropped here, and the extra key is added to the new one.
         c = cardWithKeys(32);
         addThirtyThirdKey(c);
     }},
    {"ca_certs_9", [](CardModel& c) { addCertificates(c, 8, true); }},
    {"ca_certs_41", [](CardModel& c) { addCertificates(c, 40, true); }},
    {"certs_40", [](CardModel& c) { addCertificates(c, 37, false); }},
};

#undef KEY46
#undef CERT46
#undef PUBKEY46
#undef PATH

}  // namespace

const std::vector<DamageKind>& damageKinds() {
    return kKinds;
}

simcard::CardModel damagedCard(const DamageKind& kind) {
    // Works on a copy, so that one row's damage does not reach the card of the next.
    CardModel card = demoCard();
    kind.apply(card);
    return card;
}

}  // namespace vxtest
