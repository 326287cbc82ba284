// vcard show: the card's files, PIN counters and keys (never their values), then its PKCS#15
// application decoded.
#include <openssl/x509.h>

#include <iostream>

#include "pkcs15/codec.h"
#include "simcard/card_image.h"
#include "simcard/certificates.h"
#include "simcard/personalize.h"
#include "vcard.h"

namespace vcard {
namespace {

using namespace simcard;

// Splits the identifier high byte first, the order used in card paths: 0x5031 becomes the bytes 50
// 31.
std::string fid_hex(uint16_t fid) {
    const uint8_t b[2] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid)};
    return to_hex(b);
}

// Prints one node and calls itself for the children of a DF, so the listing is depth-first with a
// DF's PINs ahead of its files. The indent is depth * 2 + 2 spaces: two for the MF at depth 0,
// four for its children. For keys it prints reference, size, usage and PIN, never key material;
// keep it so when adding fields.
void show_node(const FileNode& node, int depth) {
    const std::string indent(static_cast<size_t>(depth) * 2 + 2, ' ');
    std::cout << indent << fid_hex(node.fid);
    switch (node.type) {
        case FileType::Df:
            std::cout << "  DF";
            if (!node.df_name.empty()) std::cout << " name " << to_hex(node.df_name);
            std::cout << '\n';
            for (const auto& p : node.pins) {
                // The conversion to int makes the reference print as a number; a byte type would
                // go to the stream as a character.
                std::cout << indent << "  PIN reference " << int(p.reference)
                          << (p.unblocking ? " (unblocking code)" : "") << ": " << p.tries_left
                          << " of " << p.max_tries << " tries left";
                if (p.unblock_reference)
                    std::cout << ", unblocked by " << int(*p.unblock_reference);
                std::cout << '\n';
            }
            for (const auto& c : node.children)
                show_node(c, depth + 1);
            break;
        case FileType::Ef:
            std::cout << "  EF " << node.data.size() << " bytes\n";
            break;
        case FileType::Key:
            // A key node may hold no key yet, so empty() is asked before bits() and the size is
            // replaced by "(empty)".
            std::cout << "  key reference " << int(node.key.reference) << ", RSA "
                      << (node.key.key.empty() ? std::string("(empty)")
                                               : std::to_string(node.key.key.bits()))
                      << ((node.key.usage & key_use::kSign) ? ", sign" : "")
                      << ((node.key.usage & key_use::kDecipher) ? ", decipher" : "") << ", PIN "
                      << to_hex(Bytes{node.key.auth_pin}) << '\n';
            break;
    }
}

// Null stands for three cases alike: a path that does not parse, a path with no node, and a node
// that is not an EF. The result points at the node's own data, not at a copy, so the card has to
// outlive it.
const Bytes* file_at(const CardModel& card, const Bytes& path) {
    auto p = path_from_bytes(path);
    const FileNode* f = p ? card.find(*p) : nullptr;
    return f && f->type == FileType::Ef ? &f->data : nullptr;
}

// Catches the parse failure here so that one bad certificate file costs one line of the listing
// and not the rest of it. X509_NAME_oneline cuts the subject to fit the buffer, 255 characters and
// the NUL.
std::string subject_of(const Bytes& der) {
    try {
        Certificate c = Certificate::from_der(der);
        char line[256];
        X509_NAME_oneline(X509_get_subject_name(c.get()), line, sizeof line);
        return line;
    } catch (const std::exception&) {
        return "(not a certificate)";
    }
}

// Lists one directory file named by the ODF. The table pairs the entry's kind with the object
// class to decode as; a kind that is not in the table prints nothing.
void show_objects(const CardModel& card, const pkcs15::OdfEntry& entry) {
    const std::pair<pkcs15::OdfKind, pkcs15::ObjectClass> classes[] = {
        {pkcs15::OdfKind::AuthObjects, pkcs15::ObjectClass::Pin},
        {pkcs15::OdfKind::PrivateKeys, pkcs15::ObjectClass::PrivateKey},
        {pkcs15::OdfKind::PublicKeys, pkcs15::ObjectClass::PublicKey},
        {pkcs15::OdfKind::Certificates, pkcs15::ObjectClass::Certificate}};
    for (const auto& [kind, cls] : classes) {
        if (entry.kind != kind) continue;
        const Bytes* file = file_at(card, entry.path);
        // A missing file is turned into a failed Decoded, so it is reported by the same branch as
        // a directory that does not decode.
        auto list = file ? pkcs15::decode_directory(cls, *file)
                         : pkcs15::Decoded<std::vector<pkcs15::Object>>::fail("file missing");
        if (!list) {
            std::cout << "  directory " << to_hex(entry.path) << ": " << list.error << '\n';
            continue;
        }
        for (const auto& o : *list.value) {
            std::cout << "  \"" << o.label << "\" ";
            if (cls == pkcs15::ObjectClass::Pin) {
                // std::hex stays set on the stream, so std::dec has to follow the flags or the
                // lengths after them would print in hex too. A PIN without a maximum length shows
                // 0 as its upper bound.
                std::cout << "PIN id " << to_hex(o.id) << " reference " << o.pin.reference
                          << " flags " << std::hex << o.pin.flags << std::dec << " length "
                          << o.pin.min_length << ".." << o.pin.max_length.value_or(0)
                          << (o.pin.pad_char ? " pad " + to_hex(Bytes{*o.pin.pad_char}) : "")
                          << (o.pin.path.empty() ? "" : " path " + to_hex(o.pin.path)) << '\n';
            } else if (cls == pkcs15::ObjectClass::Certificate) {
                // The directory holds a path, not the certificate itself, so the file it names can
                // be absent even though the entry decoded well.
                const Bytes* der = file_at(card, o.path);
                std::cout << (o.authority ? "CA certificate" : "certificate") << " id "
                          << to_hex(o.id) << " path " << to_hex(o.path) << ' '
                          << (der ? subject_of(*der) : "(file missing)") << '\n';
            } else {
                // Private and public keys share this branch as the two classes left over. The key
                // reference is optional and is left out when the entry has none.
                std::cout << (cls == pkcs15::ObjectClass::PrivateKey ? "private" : "public")
                          << " key id " << to_hex(o.id) << " RSA " << o.modulus_length << " usage "
                          << std::hex << o.usage << std::dec
                          << (o.key_reference ? " reference " + std::to_string(*o.key_reference)
                                              : "")
                          << " path " << to_hex(o.path) << '\n';
            }
        }
    }
}

// Follows the chain a PKCS#15 reader takes: EF.DIR gives the application path, the ODF under that
// path gives the directory files, and show_objects prints each of them. Without EF.DIR or the ODF
// the next step has no path to follow, so either failure is printed and ends the listing.
void show_pkcs15(const CardModel& card) {
    const Bytes* dir = file_at(card, path_to_bytes(layout::kDir));
    // The call inside decltype is not evaluated; it merely names the result type, so that both
    // arms of the conditional have the same type.
    auto apps =
        dir ? pkcs15::decode_dir(*dir) : decltype(pkcs15::decode_dir(Bytes{}))::fail("no EF.DIR");
    if (!apps) {
        std::cout << "PKCS#15: " << apps.error << '\n';
        return;
    }
    // The first application of EF.DIR is the one shown. front() needs a list with at least one
    // entry.
    const Bytes app = apps.value->front().path;
    // Appends the identifier to a copy of the application path: 3F 00 50 15 with 0x5032 gives 3F
    // 00 50 15 50 32. The returned pointer refers to the card's data and not to the local path, so
    // it stays good after the return.
    auto in_app = [&](uint16_t fid) {
        Bytes p = app;
        p.push_back(static_cast<uint8_t>(fid >> 8));
        p.push_back(static_cast<uint8_t>(fid));
        return file_at(card, p);
    };
    std::cout << "PKCS#15 application " << to_hex(app) << " \"" << apps.value->front().label
              << "\"\n";
    // TokenInfo is informative here: when absent it is skipped without a word, when broken its
    // error is printed, and the objects are listed in either case.
    if (const Bytes* ti = in_app(0x5032)) {
        auto info = pkcs15::decode_tokeninfo(*ti);
        if (info)
            std::cout << "  token \"" << info.value->label << "\" by \"" << info.value->manufacturer
                      << "\" serial " << to_hex(info.value->serial_number) << '\n';
        else
            std::cout << "  TokenInfo: " << info.error << '\n';
    }
    const Bytes* odf_file = in_app(0x5031);
    auto odf = odf_file ? pkcs15::decode_odf(*odf_file)
                        : decltype(pkcs15::decode_odf(Bytes{}))::fail("no ODF");
    if (!odf) {
        std::cout << "  ODF: " << odf.error << '\n';
        return;
    }
    for (const auto& entry : *odf.value)
        show_objects(card, entry);
}

}  // namespace

// When --image is repeated the last one counts. The result is 0 even if the PKCS#15 part printed
// errors, because a card without a readable application can still be shown.
int show_command(const Args& args) {
    ArgReader reader(args);
    std::string image;
    while (!reader.done()) {
        const std::string name = reader.option();
        if (name != "--image") throw UsageError{"unknown option " + name};
        image = reader.value(name);
    }
    if (image.empty()) throw UsageError{"--image IMAGE is required"};
    const CardModel card = load_image(image);
    std::cout << "Card image " << image << " (schema " << kImageSchema << ")\n"
              << "ATR     " << to_hex(card.atr) << '\n'
              << "Serial  " << to_hex(card.serial) << '\n'
              << "Files\n";
    show_node(card.mf, 0);
    show_pkcs15(card);
    return 0;
}

}  // namespace vcard
