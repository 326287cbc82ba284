// The import's write sequence. Each step ends the sequence when it fails; the key cache holds
// the PIN only while the sequence runs.
#include "cardtool/import_store.h"

#include <cstring>
#include <vector>

#include "cardlib/errors.h"
#include "cardtool/cert_summary.h"
#include "cardtool/codes.h"
#include "cardtool/write_sequence.h"
#include "card_objects.h"
#include "card_structure.h"
#include "check_objects.h"

namespace cardtool {
namespace {

// The usage a key without a key-usage extension gets: every bit but encipherOnly.
constexpr unsigned long kAnyUsage = 254;

int storeKey(sc_pkcs15_card_t* p15card, sc_profile* profile, sc_pkcs15init_prkeyargs_t* key) {
    if (key->x509_usage == 0) key->x509_usage = kAnyUsage;
    const int r = sc_pkcs15init_requires_restrictive_usage(p15card, key, 0)
                      ? sc_pkcs15init_store_split_key(p15card, profile, key, nullptr, nullptr)
                      : sc_pkcs15init_store_private_key(p15card, profile, key, nullptr);
    // A renewed file for a key the card holds: its identifier is taken, nothing was written.
    return r == SC_ERROR_OBJECT_ALREADY_EXISTS ? kCertAlreadyOnCard : r;
}

bool sameDer(const sc_pkcs15init_certargs_t* a, const u8* der, size_t len) {
    return a->der_encoded.len == len && std::memcmp(a->der_encoded.value, der, len) == 0;
}

// The card's certificates read once: which of the list's certificates the card holds already,
// and, when asked, whether the minidriver can read every one (it refuses a card with one it
// cannot).
struct CertificateScan {
    std::vector<bool> onCard;  // per entry of the list
    bool allReadable = true;
};

CertificateScan scanCertificates(sc_pkcs15_card_t* p15card, sc_pkcs15init_certargs_t* const* list,
                                 bool judgeReadable) {
    CertificateScan scan;
    size_t count = 0;
    while (list[count])
        ++count;
    scan.onCard.assign(count, false);
    size_t found = 0;
    for (const sc_pkcs15_object_t* obj : cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509).objects) {
        if (judgeReadable && entryNamesNoDataFile(p15card, obj)) {
            scan.allReadable = false;
            continue;
        }
        sc_pkcs15_cert_t* read = nullptr;
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
        if (sc_pkcs15_read_certificate(p15card, info, &read) != 0 || !read) {
            scan.allReadable = false;
            continue;
        }
        for (size_t i = 0; i < count; ++i)
            if (!scan.onCard[i] && sameDer(list[i], read->data, read->data_len)) {
                scan.onCard[i] = true;
                ++found;
            }
        CertSummary summary{};
        if (judgeReadable && certSummary(read->data, read->data_len, &summary) != 0)
            scan.allReadable = false;
        sc_pkcs15_free_certificate(read);
        if (found == count && !judgeReadable) break;
    }
    return scan;
}

// Entry 0 always; a later entry only when the card held it before the import and no earlier
// entry, written now, is the same certificate.
int storeCerts(sc_pkcs15_card_t* p15card, sc_profile* profile, sc_pkcs15init_certargs_t** list,
               const CertificateScan& scan) {
    int r = 0;
    for (size_t i = 0; list[i]; ++i) {
        bool written = i > 0 && scan.onCard[i];
        for (size_t j = 0; j < i && !written; ++j)
            written = sameDer(list[j], list[i]->der_encoded.value, list[i]->der_encoded.len);
        if (written) continue;
        r = sc_pkcs15init_store_certificate(p15card, profile, list[i], nullptr);
        if (r < 0) return r;
    }
    return r;
}

}  // namespace

bool isCertOnCard(sc_pkcs15_card_t* p15card, const sc_pkcs15init_certargs_t* cert) {
    if (!p15card || !cert) return false;
    sc_pkcs15init_certargs_t* const list[] = {const_cast<sc_pkcs15init_certargs_t*>(cert), nullptr};
    return scanCertificates(p15card, list, false).onCard[0];
}

int storeKeyAndCerts(sc_pkcs15_card_t* p15card, sc_pkcs15init_prkeyargs_t* key,
                     sc_pkcs15init_certargs_t** list, const sc_pkcs15_id_t* matched,
                     std::string_view pin) {
    if (!p15card || !list || !list[0] || !pin.data()) return SC_ERROR_INVALID_ARGUMENTS;
    WriteSequence write(p15card, pin);
    int r = write.begin();
    if (r == SC_ERROR_FILE_NOT_FOUND && write.failedStep() == WriteSequence::Step::Bind)
        return kNoProfile;
    if (r != 0) return r;
    const CertificateScan scan = scanCertificates(p15card, list, true);
    if (scan.onCard[0]) return kCertAlreadyOnCard;
    // Refused before the first write: a key stored on a card that then refuses its
    // certificate would stay without one.
    r = sc_pkcs15init_check_store(p15card, key != nullptr);
    if (r < 0) return r;
    // Windows would not serve what is written to a card it refuses or pairs wrongly.
    if (!scan.allReadable || !structureFaults(p15card).empty()) return kCardNeedsRepair;
    if (key) {
        // The key is guarded by the PIN that was verified.
        key->auth_id = static_cast<const sc_pkcs15_pin_info_t*>(write.userPin()->data)->auth_id;
        r = storeKey(p15card, write.profile(), key);
        if (r < 0) return r;
        list[0]->id = key->id;
    } else {
        list[0]->id = matched ? *matched : sc_pkcs15_id_t{};
    }
    return storeCerts(p15card, write.profile(), list, scan);
}

}  // namespace cardtool
