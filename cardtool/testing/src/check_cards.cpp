/*
 * Builds card models in memory for tests by damaging or extending a finished card. Files are
 * written straight into the model, while directories are decoded, changed and encoded again. For
 * the ODF, odfOf hands out a decoded list that is detached from the model, so a change to it takes
 * effect only once putOdf writes it back. Entries inside a directory are changed through
 * rewriteDirectory. Models returned by value belong to the caller; the two returned by reference
 * are built on first use and shared for the rest of the program.
 */
#include "cardtool_test/check_cards.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "testing/cards.h"
#include "pkcs15/codec.h"
#include "platform/win32.h"
#include "simcard/personalize.h"

namespace cardtool_test {
namespace {

using simcard::Bytes;

// Returns a decoded copy, in the order of the ODF's entries. A missing ODF and one that does not
// decode both throw, with different texts.
std::vector<pkcs15::OdfEntry> odfOf(const simcard::CardModel& model) {
    const simcard::FileNode* odf = model.find(simcard::layout::kOdf);
    if (!odf) throw std::runtime_error("no ODF");
    auto decoded = pkcs15::decode_odf(odf->data);
    if (!decoded) throw std::runtime_error("ODF: " + decoded.error);
    return *decoded.value;
}

simcard::FilePath filePathOf(const Bytes& path) {
    auto p = simcard::path_from_bytes(path);
    if (!p) throw std::runtime_error("bad path");
    return *p;
}

// The first entry of the kind wins, and a kind the ODF does not list throws. The two OdfKind enums
// are separate types compared by number, so their choice numbers must stay equal.
Bytes directoryPath(const simcard::CardModel& model, OdfKind kind) {
    for (const auto& e : odfOf(model))
        if (static_cast<uint8_t>(e.kind) == static_cast<uint8_t>(kind)) return e.path;
    throw std::runtime_error("no such directory");
}

void putOdf(simcard::CardModel& model, const std::vector<pkcs15::OdfEntry>& entries) {
    model.put_file(simcard::layout::kOdf, pkcs15::encode_odf(entries));
}

// opaqueDO { {label}, {}, [1] { Path { path } } }
Bytes dataObjectEntry(const std::string& label, const Bytes& path) {
    // Lengths are written as one byte, which DER allows up to 127. For "Notes" and a six-byte path
    // the path sequence is 30 08 04 06 and the path (10 bytes), the [1] wrapper makes it 12, the
    // label part takes 9, the empty sequence 2, and so the entry starts with 30 17 (23 bytes
    // follow).
    Bytes pathSeq = {0x30, static_cast<uint8_t>(path.size() + 2), 0x04,
                     static_cast<uint8_t>(path.size())};
    pathSeq.insert(pathSeq.end(), path.begin(), path.end());
    Bytes typeAttrs = {0xA1, static_cast<uint8_t>(pathSeq.size())};
    typeAttrs.insert(typeAttrs.end(), pathSeq.begin(), pathSeq.end());
    Bytes common = {0x30, static_cast<uint8_t>(label.size() + 2), 0x0C,
                    static_cast<uint8_t>(label.size())};
    common.insert(common.end(), label.begin(), label.end());
    Bytes body = common;
    body.push_back(0x30);
    body.push_back(0x00);
    body.insert(body.end(), typeAttrs.begin(), typeAttrs.end());
    Bytes entry = {0x30, static_cast<uint8_t>(body.size())};
    entry.insert(entry.end(), body.begin(), body.end());
    return entry;
}

// A DODF (in 4405 unless told) listing one data object at the path, added to the ODF.
void addDodf(simcard::CardModel& model, const Bytes& objectPath, uint16_t fid = 0x4405) {
    // The directory file is written at its path below the MF, while the ODF entry spells the same
    // place from 3F00: fid 0x4405 becomes 3F 00 50 15 44 05. The object's own file is not created
    // here; a caller that wants it present must put it.
    model.put_file({0x5015, fid}, dataObjectEntry("Notes", objectPath));
    auto odf = odfOf(model);
    pkcs15::OdfEntry e;
    e.kind = pkcs15::OdfKind::DataObjects;
    e.path = {0x3F, 0x00, 0x50, 0x15, static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    odf.push_back(e);
    putOdf(model, odf);
}

// Decodes the directory at the path as entries of the class, lets the change edit the list in
// place and writes the result back to the same file. Nothing is written back when the decoding or
// the change throws.
template <class Change>
void rewriteDirectory(simcard::CardModel& model, const simcard::FilePath& where,
                      pkcs15::ObjectClass cls, Change change) {
    const simcard::FileNode* file = model.find(where);
    if (!file) throw std::runtime_error("no directory");
    auto decoded = pkcs15::decode_directory(cls, file->data);
    if (!decoded) throw std::runtime_error("directory: " + decoded.error);
    // The change may put files into the model, as cardWithCertificates does, because the node
    // found above is not used again after this call.
    change(*decoded.value);
    model.put_file(where, pkcs15::encode_directory(*decoded.value));
}

// Cuts the leading 3F 00 and the two bytes after it, so 3F 00 50 15 51 01 becomes 51 01. Paths
// that do not start at 3F00 stay as they are, and the size test keeps at least one byte. The
// caller must pass objects whose absolute paths run through 5015.
void makeRelative(std::vector<pkcs15::Object>& objects) {
    for (auto& o : objects)
        if (o.path.size() > 4 && o.path[0] == 0x3F && o.path[1] == 0x00)
            o.path.erase(o.path.begin(), o.path.begin() + 4);
}

// Takes direct children only, not files deeper down. A null node gives an empty set, and an
// identifier that occurs twice appears once.
std::set<uint16_t> childrenOf(const simcard::FileNode* node) {
    std::set<uint16_t> out;
    if (node)
        for (const auto& c : node->children)
            out.insert(c.fid);
    return out;
}

}  // namespace

simcard::CardModel cardWithoutDirectory(OdfKind kind) {
    simcard::CardModel model = vxtest::demoCard();
    auto odf = odfOf(model);
    // Drops every entry of the kind, not just the first. The directory file itself stays on the
    // card; only the reference to it goes.
    odf.erase(std::remove_if(odf.begin(), odf.end(),
                             [kind](const pkcs15::OdfEntry& e) {
                                 return static_cast<uint8_t>(e.kind) == static_cast<uint8_t>(kind);
                             }),
              odf.end());
    putOdf(model, odf);
    return model;
}

simcard::CardModel cardWithUnreadableDirectory(OdfKind kind) {
    simcard::CardModel model = vxtest::demoCard();
    // The loop below can only redirect an entry that exists, so the DODF has to be added first.
    if (kind == OdfKind::DODF) addDodf(model, {0x3F, 0x00, 0x50, 0x15, 0x50, 0x01});
    auto odf = odfOf(model);
    for (auto& e : odf)
        if (static_cast<uint8_t>(e.kind) == static_cast<uint8_t>(kind))
            e.path = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x99};
    putOdf(model, odf);
    return model;
}

simcard::CardModel cardWithUndecodableDirectory(OdfKind kind) {
    simcard::CardModel model = vxtest::demoCard();
    // Must come before directoryPath, which throws when the ODF lists no directory of the kind.
    if (kind == OdfKind::DODF) addDodf(model, {0x3F, 0x00, 0x50, 0x15, 0x50, 0x01});
    // An entry that announces more bytes than follow.
    model.put_file(filePathOf(directoryPath(model, kind)), {0x30, 0x10, 0x30, 0x02, 0x0C});
    return model;
}

simcard::CardModel cardWithUnusedFiles() {
    simcard::CardModel model = vxtest::demoCard();
    for (uint16_t fid : {0x5103, 0x5203, 0x5509, 0x5001, 0x5002, 0x5131, 0x5231, 0x5531, 0x5040})
        model.put_file({0x5015, fid}, {0x01, 0x02, 0x03});
    // Listing 5001 here turns it from an unused file into a used one; the other files of the loop
    // remain unnamed.
    addDodf(model, {0x3F, 0x00, 0x50, 0x15, 0x50, 0x01});
    return model;
}

simcard::CardModel cardWithDamagedTrustedCertificates() {
    simcard::CardModel model = vxtest::demoCard();
    model.put_file({0x5015, 0x5509}, {0x01});
    // The entry announces 16 bytes (0x10) and three follow. The ODF entry added below is intact,
    // so the directory is found and the failure comes from its contents.
    model.put_file({0x5015, 0x4406}, {0x30, 0x10, 0x30, 0x02, 0x0C});
    auto odf = odfOf(model);
    pkcs15::OdfEntry e;
    e.kind = pkcs15::OdfKind::TrustedCertificates;
    e.path = {0x3F, 0x00, 0x50, 0x15, 0x44, 0x06};
    odf.push_back(e);
    putOdf(model, odf);
    return model;
}

simcard::CardModel cardWithRelativePaths() {
    simcard::CardModel model = vxtest::demoCard();
    model.put_file({0x5015, 0x5001}, {0x01});
    // The DODF is written with the short path at once, so it needs no makeRelative. The ODF's own
    // entries keep their absolute paths.
    addDodf(model, {0x50, 0x01});
    rewriteDirectory(model, simcard::layout::kPrkdf, pkcs15::ObjectClass::PrivateKey, makeRelative);
    rewriteDirectory(model, simcard::layout::kPukdf, pkcs15::ObjectClass::PublicKey, makeRelative);
    rewriteDirectory(model, simcard::layout::kCdf, pkcs15::ObjectClass::Certificate, makeRelative);
    return model;
}

const simcard::CardModel& cardWithKeysWithoutCertificate() {
    static const simcard::CardModel model = [] {
        using simcard::KeyUse;
        // The indexes 2 and 3 below refer to the third and fourth use in this list; reordering the
        // list would move the labels to other keys.
        simcard::CardProfile p = vxtest::testProfile(
            {.keys = {KeyUse::Sign, KeyUse::Decrypt, KeyUse::Sign, KeyUse::Decrypt}});
        p.keys[2].label = "Pending pair";
        p.keys[2].certificate_on_card = false;
        p.keys[3].label = "Lone key";
        p.keys[3].certificate_on_card = false;
        simcard::CardModel m = simcard::build_card(p);
        // The lone key loses its public key: entry and file.
        Bytes lonePath;
        rewriteDirectory(m, simcard::layout::kPukdf, pkcs15::ObjectClass::PublicKey,
                         [&](std::vector<pkcs15::Object>& keys) {
                             for (auto it = keys.begin(); it != keys.end(); ++it)
                                 if (it->label == "Lone key") {
                                     // The path is copied before the entry is erased, and the loop
                                     // ends right after because the erase invalidates the
                                     // iterator.
                                     lonePath = it->path;
                                     keys.erase(it);
                                     break;
                                 }
                         });
        // Also catches the case that no entry had the label, which leaves the path empty; without
        // it the indexing from the end would run out of bounds.
        if (lonePath.size() < 2) throw std::runtime_error("no public key of the lone key");
        auto& files = m.find(simcard::layout::kApp)->children;
        // The path's last two bytes are the file identifier, high byte first: 52 04 gives 0x5204.
        const uint16_t fid = static_cast<uint16_t>(lonePath[lonePath.size() - 2] << 8 |
                                                   lonePath[lonePath.size() - 1]);
        files.erase(std::remove_if(files.begin(), files.end(),
                                   [fid](const simcard::FileNode& f) { return f.fid == fid; }),
                    files.end());
        return m;
    }();
    return model;
}

const simcard::CardModel& cardWithGlobalPinAndTwin() {
    static const simcard::CardModel model = [] {
        simcard::CardProfile p =
            vxtest::testProfile({.keys = {simcard::KeyUse::Both}, .labelled = false});
        p.pin_local = false;
        simcard::CardModel m = simcard::build_card(p);
        // A path of one identifier lies directly in the MF. The two files differ in content (0A
        // and 0B), so they can be told apart although they share the identifier.
        m.put_file({0x5103}, {0x0A});
        m.put_file({0x5015, 0x5103}, {0x0B});
        return m;
    }();
    return model;
}

simcard::CardModel cardWithCertificates(int users, int authorities) {
    simcard::CardModel model = vxtest::demoCard();
    rewriteDirectory(model, simcard::layout::kCdf, pkcs15::ObjectClass::Certificate,
                     [&](std::vector<pkcs15::Object>& certs) {
                         // The entry and the file's bytes are copied, not referenced, because the
                         // loop below grows both the list and the model. An empty directory makes
                         // at(0) throw.
                         const pkcs15::Object first = certs.at(0);
                         const Bytes der = model.find(filePathOf(first.path))->data;
                         int have[2] = {0, 0};  // users, authorities
                         for (const auto& c : certs)
                             ++have[c.authority ? 1 : 0];
                         const int want[2] = {users, authorities};
                         // One counter runs through both kinds, so iDs and files never repeat
                         // between users and authorities. With 4 users and 2 authorities wanted
                         // and 2 and 1 present, users get 60 01 in 5504 and 60 02 in 5505, then
                         // the authority gets 60 03 in 5506. Wanting fewer than present removes
                         // nothing. The counter may reach 252 before 0x03 + n leaves the byte.
                         uint8_t n = 0;
                         for (int kind = 0; kind < 2; ++kind)
                             for (int i = have[kind]; i < want[kind]; ++i) {
                                 ++n;
                                 pkcs15::Object c = first;
                                 c.label = "Extra " + std::to_string(n);
                                 c.id = {0x60, n};
                                 c.authority = kind == 1;
                                 c.path = {0x3F, 0x00, 0x50, 0x15, 0x55, uint8_t(0x03 + n)};
                                 model.put_file(filePathOf(c.path), der);
                                 certs.push_back(c);
                             }
                     });
    return model;
}

simcard::CardModel cardWithDodfAt5005() {
    simcard::CardModel model = vxtest::demoCard();
    model.put_file({0x5015, 0x5001}, {0x01});
    addDodf(model, {0x3F, 0x00, 0x50, 0x15, 0x50, 0x01}, 0x5005);
    return model;
}

// Works on its own copy of the model. Every object with the label gets the path, and a label that
// is not found throws. For a kind outside the table below the model comes back unchanged, without
// a look at the label.
simcard::CardModel withEntryPath(simcard::CardModel model, OdfKind kind, const std::string& label,
                                 const Bytes& path) {
    static const std::pair<OdfKind, pkcs15::ObjectClass> kClasses[] = {
        {OdfKind::PrKDF, pkcs15::ObjectClass::PrivateKey},
        {OdfKind::PuKDF, pkcs15::ObjectClass::PublicKey},
        {OdfKind::CDF, pkcs15::ObjectClass::Certificate}};
    for (const auto& [k, cls] : kClasses) {
        if (k != kind) continue;
        bool found = false;
        rewriteDirectory(model, filePathOf(directoryPath(model, kind)), cls,
                         [&](std::vector<pkcs15::Object>& objects) {
                             for (auto& o : objects)
                                 if (o.label == label) {
                                     o.path = path;
                                     found = true;
                                 }
                         });
        if (!found) throw std::runtime_error("no object " + label);
    }
    return model;
}

simcard::CardModel cardWithLeftoversOfInterruptedWrites() {
    simcard::CardModel model = vxtest::demoCard();
    simcard::FileNode key;
    key.fid = 0x5103;
    key.type = simcard::FileType::Key;
    key.key.reference = 0x03;
    key.key.declared_bytes = 128;
    // Pushed into the application's children as a whole node, since the file needs the type Key
    // and key fields rather than plain data.
    model.find(simcard::layout::kApp)->children.push_back(key);
    model.put_file({0x5015, 0x4410}, model.find(simcard::layout::kPrkdf)->data);
    return model;
}

simcard::CardModel cardWithCertificateFile(const Bytes& contents) {
    simcard::CardModel model = vxtest::demoCard();
    const auto cdf = pkcs15::decode_directory(pkcs15::ObjectClass::Certificate,
                                              model.find(simcard::layout::kCdf)->data);
    if (!cdf) throw std::runtime_error("CDF: " + cdf.error);
    // Only the file changes; the directory entry still names it, so a reader following the entry
    // meets the new contents.
    model.put_file(filePathOf(cdf.value->at(0).path), contents);
    return model;
}

std::set<uint16_t> applicationFiles(const simcard::CardModel& model) {
    return childrenOf(model.find(simcard::layout::kApp));
}

// The application DF counts here as one child, 5015, and its files are left out.
std::set<uint16_t> masterFiles(const simcard::CardModel& model) {
    return childrenOf(&model.mf);
}

}  // namespace cardtool_test
