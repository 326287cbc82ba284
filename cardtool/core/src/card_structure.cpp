// What makes the minidriver refuse a card or pair a certificate with the wrong key, found
// from the binding and a few reads.
#include "card_structure.h"

#include <cstdlib>
#include <cstring>

#include "cardlib/crypto.h"
#include "cardlib/errors.h"
#include "cardlib/file.h"
#include "cardlib/pin.h"
#include "card_objects.h"
#include "check_objects.h"
#include "user_pin_rule.h"

namespace cardtool {
namespace {

// The PKCS#15 application identifier as EF.DIR names it.
constexpr u8 kPkcs15Aid[] = {0xA0, 0x00, 0x00, 0x00, 0x63, 0x50,
                             0x4B, 0x43, 0x53, 0x2D, 0x31, 0x35};

const sc_pkcs15_cert_info_t* certInfo(const sc_pkcs15_object_t* obj) {
    return static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
}

const sc_pkcs15_prkey_info_t* keyInfo(const sc_pkcs15_object_t* obj) {
    return static_cast<const sc_pkcs15_prkey_info_t*>(obj->data);
}

std::string quoted(const sc_pkcs15_object_t* obj) {
    return std::string("\"") + obj->label + "\"";
}

// Tells an absolute path, one starting at the master file 3F00, from a relative one. An empty path
// counts as relative, so callers for whom a missing path is acceptable test the length first.
bool fromMf(const sc_path_t& path) {
    return path.len >= 2 && path.value[0] == 0x3F && path.value[1] == 0x00;
}

// A DER length at p (after the tag); false when it runs past end.
bool derLength(const u8*& p, const u8* end, size_t& len) {
    if (p >= end) return false;
    const u8 first = *p++;
    if (first < 0x80) {
        len = first;
    } else {
        const size_t n = first & 0x7F;
        // The long form is accepted with one or two length bytes: 82 01 00 gives 256. The
        // indefinite form 80 and anything from 83 up are refused, as is a length field cut off by
        // the end of the data.
        if (n == 0 || n > 2 || static_cast<size_t>(end - p) < n) return false;
        len = 0;
        for (size_t i = 0; i < n; ++i)
            len = len << 8 | *p++;
    }
    // Checked against the bytes that remain, so a caller may add len to p without passing the end.
    return len <= static_cast<size_t>(end - p);
}

// EF.DIR holds an application template (61) that names the PKCS#15 application (4F).
bool namesPkcs15Application(const u8* data, size_t size) {
    const u8* p = data;
    const u8* end = data + size;
    // Templates are walked one after another until a byte other than 61, such as the 00 or FF
    // filler after the last one, or the end of the data.
    while (p < end && *p == 0x61) {
        ++p;
        size_t len = 0;
        if (!derLength(p, end, len)) return false;
        const u8* inner = p;
        const u8* innerEnd = p + len;
        while (inner < innerEnd) {
            const u8 tag = *inner++;
            size_t n = 0;
            if (!derLength(inner, innerEnd, n)) return false;
            // The length is compared first, so memcmp never reads past the element. A longer
            // identifier that merely starts with these 12 bytes does not match.
            if (tag == 0x4F && n == sizeof kPkcs15Aid && !std::memcmp(inner, kPkcs15Aid, n))
                return true;
            // Other elements of the template are stepped over by their length.
            inner += n;
        }
        p = innerEnd;
    }
    return false;
}

std::string efDirFault(sc_pkcs15_card_t* p15) {
    sc_path_t efDir;
    sc_format_path("3F002F00", &efDir);
    u8* data = nullptr;
    size_t size = 0;
    const int r = sc_pkcs15_read_file(p15, &efDir, &data, &size);
    // The data is parsed only after a successful read. The buffer is freed on both outcomes, and
    // freeing the initial null does nothing.
    const bool named = r >= 0 && namesPkcs15Application(data, size);
    std::free(data);
    if (named) return {};
    // A missing file gets its own text; any other read error is reported like a file without the
    // application.
    return r == SC_ERROR_FILE_NOT_FOUND
               ? "* Error: the card has no EF.DIR (3F00 2F00): Windows cannot find the card's "
                 "application.\n"
               : "* Error: EF.DIR (3F00 2F00) names no PKCS#15 application: Windows cannot "
                 "find the card's application.\n";
}

void odfFaults(const sc_pkcs15_card_t* p15, std::vector<std::string>& out) {
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        if (!fromMf(p15->df[i].path)) {
            out.push_back(
                "* Error: the ODF names a directory by a relative path: Windows "
                "cannot read it.\n");
            // One line is enough however many directories have relative paths.
            break;
        }
    const std::string shared = sharedDirectoryFile(p15);
    if (!shared.empty())
        out.push_back("* Error: the ODF lists the file " + shared + " for two directories.\n");
}

void pinFaults(sc_pkcs15_card_t* p15, std::vector<std::string>& out) {
    const CardObjects pins = cardObjects(p15, SC_PKCS15_TYPE_AUTH_PIN);
    if (pins.code < 0) return;  // reported with the directories
    sc_pkcs15_object_t* user = nullptr;
    // The first user PIN in the card's order is judged, the same choice listCard makes.
    for (sc_pkcs15_object_t* pin : pins.objects)
        if (!user && isUserPin(pin)) user = pin;
    if (!user) {
        out.push_back(pins.objects.empty()
                          ? "* Error: the card lists no PIN: Windows cannot log on with it.\n"
                          : "* Error: the card lists only an unblocking or SO PIN, no user PIN: "
                            "Windows cannot log on with it.\n");
        return;
    }
    const auto* info = static_cast<const sc_pkcs15_pin_info_t*>(user->data);
    // A maximum of 0 counts as not stated and is not compared. Minimum 4 with maximum 8 passes,
    // minimum 8 with maximum 6 is reported.
    if (info->max_length && info->min_length > info->max_length)
        out.push_back("* Error: the user PIN " + quoted(user) +
                      " needs more digits than it may have (minimum " +
                      std::to_string(info->min_length) + ", maximum " +
                      std::to_string(info->max_length) + ").\n");
    // The card answers a VERIFY without a value with the PIN's state: no try is spent.
    if (sc_pkcs15_pin_status(p15, user) == SC_ERROR_OBJECT_NOT_FOUND)
        out.push_back("* Error: the card has no PIN with the reference " +
                      std::to_string(info->reference) + " that the user PIN " + quoted(user) +
                      " names.\n");
}

// Entries of any class that name one file: at most one of them can be right.
void sharedFileFaults(sc_pkcs15_card_t* p15, std::vector<std::string>& out) {
    // The listing's code is not looked at: the entries of the classes that could be listed are
    // compared even when another class failed.
    const std::vector<sc_pkcs15_object_t*> all = fileEntries(p15).objects;
    for (size_t i = 0; i < all.size(); ++i) {
        const sc_path_t* own = objectPath(all[i]);
        if (!own || own->len == 0) continue;
        // Both paths are resolved against the application's directory first, so that a relative
        // and an absolute spelling of one file can compare equal.
        const sc_path_t a = resolvedPath(*own, p15->file_app);
        // Comparing with earlier entries only reports each pair once. Three entries naming one
        // file still give three lines, one for each pair.
        for (size_t j = 0; j < i; ++j) {
            const sc_path_t* other = objectPath(all[j]);
            if (!other || other->len == 0) continue;
            const sc_path_t b = resolvedPath(*other, p15->file_app);
            if (sc_compare_path(&a, &b))
                out.push_back("* Error: the entries " + quoted(all[j]) + " and " + quoted(all[i]) +
                              " name one file (" + sc_print_path(&a) + " ).\n");
        }
    }
}

// Compares each key with the earlier ones by ID, then tests its path, its file and its reference,
// in that order. A key gets at most one line from the path and file tests, since each later test
// relies on the earlier ones having passed.
void keyFaults(sc_pkcs15_card_t* p15, const CardObjects& keys, std::vector<std::string>& out) {
    for (size_t i = 0; i < keys.objects.size(); ++i) {
        const sc_pkcs15_object_t* key = keys.objects[i];
        for (size_t j = 0; j < i; ++j) {
            const sc_pkcs15_object_t* other = keys.objects[j];
            // The halves of a split key share an ID on purpose, so isSplitPair exempts them. It
            // reads the data of both objects, which must be private keys.
            if (sc_pkcs15_compare_id(&keyInfo(key)->id, &keyInfo(other)->id) &&
                !isSplitPair(other, key))
                out.push_back("* Error: the private keys " + quoted(other) + " and " + quoted(key) +
                              " have the same ID " + idText(&keyInfo(key)->id) +
                              ": Windows may use the wrong key for a certificate.\n");
        }
        const sc_path_t& path = keyInfo(key)->path;
        // Without a path there is no file to look for, so the remaining tests are skipped.
        if (path.len == 0) continue;
        if (!fromMf(path)) {
            out.push_back("* Error: the entry of the private key " + quoted(key) +
                          " names its file by a relative path: Windows cannot use the key.\n");
            // The file is not searched for on the card once its path is known to be relative.
            continue;
        }
        if (entryNamesNoDataFile(p15, key)) continue;
        // The reference is checked only when the file is there, so a missing file is not reported
        // a second time as a missing key.
        if (entryFileMissing(p15, key))
            out.push_back("* Error: the key file of the private key " + quoted(key) + " (" +
                          sc_print_path(&path) + " ) is missing.\n");
        else if (sc_pkcs15_check_key(p15, key) == SC_ERROR_OBJECT_NOT_FOUND)
            out.push_back("* Error: the card holds no key with the reference " +
                          std::to_string(keyInfo(key)->key_reference) + " that the private key " +
                          quoted(key) + " names.\n");
    }
}

void certificateFaults(const CardObjects& certs, const CardObjects& keys,
                       std::vector<std::string>& out) {
    for (size_t i = 0; i < certs.objects.size(); ++i) {
        const sc_pkcs15_object_t* cert = certs.objects[i];
        const sc_pkcs15_cert_info_t* info = certInfo(cert);
        // An empty path names no file and is not reported as relative.
        if (info->path.len && !fromMf(info->path))
            out.push_back("* Error: the entry of the certificate " + quoted(cert) +
                          " names its file by a relative path: Windows cannot read it.\n");
        for (size_t j = 0; j < i; ++j) {
            const sc_pkcs15_cert_info_t* other = certInfo(certs.objects[j]);
            // Only two user certificates clash. A CA certificate may share its ID with another
            // certificate without a line.
            if (!info->authority && !other->authority &&
                sc_pkcs15_compare_id(&info->id, &other->id))
                out.push_back("* Error: the certificate " + quoted(cert) +
                              " is listed twice (two user certificates with the ID " +
                              idText(&info->id) + ").\n");
        }
        // CA certificates need no key on the card. After a failed key listing this test is
        // skipped, since every user certificate could then look as if it had no key.
        if (info->authority || keys.code < 0) continue;
        bool hasKey = false;
        for (const sc_pkcs15_object_t* key : keys.objects)
            hasKey = hasKey || sc_pkcs15_compare_id(&info->id, &keyInfo(key)->id);
        if (!hasKey)
            out.push_back("* Error: the certificate " + quoted(cert) + " (ID " + idText(&info->id) +
                          ") has no private key: Windows shows an empty container for it. "
                          "\"vaultix delete --id " +
                          idText(&info->id) + "\" finishes an interrupted deletion.\n");
    }
}

}  // namespace

std::string sharedDirectoryFile(const sc_pkcs15_card_t* p15) {
    // Each directory is compared with the earlier ones, and the first match ends the search: if
    // directories 0 and 2 share a file, the pair is found at i = 2, j = 0. The bound on i keeps
    // the loop inside the array whatever df_count says.
    for (int i = 0; i < p15->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        for (int j = 0; j < i; ++j) {
            const sc_path_t a = resolvedPath(p15->df[i].path, p15->file_app);
            const sc_path_t b = resolvedPath(p15->df[j].path, p15->file_app);
            if (sc_compare_path(&a, &b)) return sc_print_path(&a);
        }
    return {};
}

std::vector<std::string> structureFaults(sc_pkcs15_card_t* p15) {
    std::vector<std::string> out;
    // A null binding gives an empty list, the same result as a card without faults, so a caller
    // that must tell them apart checks the pointer itself.
    if (!p15) return out;
    if (std::string fault = efDirFault(p15); !fault.empty()) out.push_back(fault);
    odfFaults(p15, out);
    pinFaults(p15, out);
    sharedFileFaults(p15, out);
    // The keys are listed once and serve both the key tests and the pairing of certificates. If
    // the listing fails, keyFaults gets whatever objects it holds and certificateFaults sees the
    // negative code.
    const CardObjects keys = cardObjects(p15, SC_PKCS15_TYPE_PRKEY);
    keyFaults(p15, keys, out);
    certificateFaults(cardObjects(p15, SC_PKCS15_TYPE_CERT_X509), keys, out);
    return out;
}

}  // namespace cardtool
