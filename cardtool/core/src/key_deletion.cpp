// Key deletion: the key list, the chain walk and the deletion in one write sequence.
#include "cardtool/key_deletion.h"

#include <algorithm>
#include <cstring>

#include "cardlib/errors.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_change.h"
#include "cardtool/pin_field.h"
#include "cardtool/write_sequence.h"
#include "cert_names.h"

namespace cardtool {
namespace {

constexpr int kMaxKeysListed = 20;
constexpr int kMaxSameId = 10;      // private keys of one identifier
constexpr size_t kMaxDeleted = 10;  // the chain walk fills the list up to this

std::string labelOf(const sc_pkcs15_object_t* obj) {
    return std::string(obj->label, strnlen(obj->label, sizeof obj->label));
}

const sc_pkcs15_id_t* certId(const sc_pkcs15_object_t* obj) {
    const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
    return info ? &info->id : nullptr;
}

bool isCertificate(const sc_pkcs15_object_t* obj) {
    return (obj->type & SC_PKCS15_TYPE_CLASS_MASK) == SC_PKCS15_TYPE_CERT;
}

// The certificate of another key on the card: its identifier names a private key other than
// the one being deleted. Such an issuer belongs to that key's container and stays.
bool belongsToOtherKey(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* cert,
                       const sc_pkcs15_id_t& deleting) {
    const sc_pkcs15_id_t* id = certId(cert);
    if (!id || sc_pkcs15_compare_id(id, &deleting)) return false;
    sc_pkcs15_object_t* key = nullptr;
    int count = 1;
    return sc_pkcs15_find_prkeys_by_id(p15card, id, &key, &count) == 0 && count > 0;
}

std::vector<sc_pkcs15_object_t*> allCertificates(sc_pkcs15_card_t* p15card) {
    const int n = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_CERT, nullptr, 0);
    if (n <= 0) return {};
    std::vector<sc_pkcs15_object_t*> certs(static_cast<size_t>(n));
    const int got = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_CERT, certs.data(), n);
    certs.resize(static_cast<size_t>(std::max(got, 0)));
    return certs;
}

// Walks up from the certificate (the list's last entry), adding issuers. A negative code when
// a step failed.
int walkChain(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& deleting,
              std::vector<sc_pkcs15_object_t*>* list) {
    sc_pkcs15_object_t* current = list->back();
    while (list->size() < kMaxDeleted) {
        const IssuerStep step = getIssuerInfo(p15card, current);
        if (step.code < 0) return step.code;
        if (step.hasSibling || !step.issuer) return 0;
        const bool listed = std::find(list->begin(), list->end(), step.issuer) != list->end();
        if (listed || belongsToOtherKey(p15card, step.issuer, deleting)) return 0;
        list->push_back(step.issuer);
        if (step.stop) return 0;
        current = step.issuer;
    }
    return 0;
}

KeyDeletion rejected(const char* message) {
    KeyDeletion d;
    d.code = kFieldsRejected;
    d.output.show(1, message);
    return d;
}

void failed(KeyDeletion* d, const char* what, int code) {
    d->code = code;
    d->output.show(1, dialogErrorText(what, code));
}

// The key on the card now with the entry's identifier and label, or null.
bool stillOnCard(sc_pkcs15_card_t* p15card, const KeyEntry& key, KeyDeletion* d) {
    sc_pkcs15_object_t* objs[kMaxKeysListed] = {};
    const int n = sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_PRKEY, objs, kMaxKeysListed);
    if (n < 0) {
        failed(d, "listing keys", n);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(objs[i]->data);
        if (info && sc_pkcs15_compare_id(&info->id, &key.id) && labelOf(objs[i]) == key.label)
            return true;
    }
    failed(d, "internal error", SC_ERROR_INTERNAL);
    return false;
}

void deleteUnderLock(sc_pkcs15_card_t* p15card, const KeyEntry& key, std::string_view pin,
                     KeyDeletion* d) {
    WriteSequence write(p15card, pin);
    int r = write.lock();
    if (r != 0) return failed(d, "locking card", r);
    if (!stillOnCard(p15card, key, d)) return;
    r = write.bind();
    if (r != 0) return failed(d, "binding card", r);
    const ChainDeletion deleted = deleteKeyAndChain(p15card, write.profile(), key.id, kDeleteAll);
    if (deleted.result < 0) {
        d->clearPin = true;
        return failed(d, "deleting key and certificate chain", deleted.result);
    }
    d->certificates = deleted.certificates;
    d->output.show(1, "Deleted 1 private key and " + std::to_string(deleted.certificates) +
                          " certificate(s)\n");
    d->closeReadsClose = true;
}

}  // namespace

KeyList listKeys(sc_pkcs15_card_t* p15card) {
    KeyList l;
    sc_pkcs15_object_t* objs[kMaxKeysListed] = {};
    const int n = p15card
                      ? sc_pkcs15_get_objects(p15card, SC_PKCS15_TYPE_PRKEY, objs, kMaxKeysListed)
                      : SC_ERROR_CARD_REMOVED;
    l.code = n;
    if (n < 0) {
        l.output.show(1, dialogErrorText("listing keys", n));
        l.texts = {"Unable to list keys"};
        return l;
    }
    if (n == 0) {
        l.texts = {"No keys found"};
        return l;
    }
    l.texts = {"Choose.."};
    for (int i = 0; i < n; ++i) {
        KeyEntry e;
        e.label = labelOf(objs[i]);
        if (const auto* info = static_cast<const sc_pkcs15_prkey_info_t*>(objs[i]->data))
            e.id = info->id;
        l.texts.push_back(e.label);
        l.keys.push_back(std::move(e));
    }
    l.deleteEnabled = true;
    return l;
}

IssuerStep getIssuerInfo(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* certObject) {
    IssuerStep step;
    const CertNames own = readCertNames(p15card, certObject);
    if (own.code < 0) {
        step.code = own.code;
        return step;
    }
    if (own.selfSigned()) {
        step.stop = true;
        return step;
    }
    for (sc_pkcs15_object_t* other : allCertificates(p15card)) {
        if (other == certObject || !isCertificate(other)) continue;
        const CertNames names = readCertNames(p15card, other);
        // Bytes that are no certificate can be neither issuer nor sibling.
        if (names.code == SC_ERROR_INVALID_ASN1_OBJECT) continue;
        if (names.code < 0) {
            step.code = names.code;
            return step;
        }
        if (names.subject == own.issuer) {
            step.issuer = other;
            if (names.selfSigned()) step.stop = true;
        } else if (!names.selfSigned() && names.issuer == own.issuer) {
            step.hasSibling = true;
            return step;
        }
    }
    return step;
}

ChainDeletion deleteKeyAndChain(sc_pkcs15_card_t* p15card, sc_profile* profile,
                                const sc_pkcs15_id_t& id, unsigned which) {
    std::vector<sc_pkcs15_object_t*> list;
    if (which & kDeletePrivateKeys) {
        sc_pkcs15_object_t* keys[kMaxSameId] = {};
        int count = kMaxSameId;
        if (sc_pkcs15_find_prkeys_by_id(p15card, &id, keys, &count) == 0)
            list.insert(list.end(), keys, keys + std::clamp(count, 0, kMaxSameId));
    }
    sc_pkcs15_object_t* obj = nullptr;
    if ((which & kDeletePublicKey) && sc_pkcs15_find_pubkey_by_id(p15card, &id, &obj) == 0)
        list.push_back(obj);
    if ((which & kDeleteCertificate) && sc_pkcs15_find_cert_by_id(p15card, &id, &obj) == 0) {
        list.push_back(obj);
        if (which & kDeleteChain) {
            const int r = walkChain(p15card, id, &list);
            if (r < 0) return {r, 0};
        }
    }
    ChainDeletion result;
    for (sc_pkcs15_object_t* o : list) {
        // The object is gone from the binding after its deletion: take its class first.
        const bool cert = isCertificate(o);
        const int r = sc_pkcs15init_delete_object(p15card, profile, o);
        if (r < 0) {
            result.result = r;
            return result;
        }
        if (cert) ++result.certificates;
    }
    result.result = static_cast<int>(list.size());
    return result;
}

KeyDeletion deleteKeyEntry(sc_pkcs15_card_t* p15card, const KeyEntry& key, std::string_view pin) {
    KeyDeletion d;
    deleteUnderLock(p15card, key, pin, &d);
    // Read again after every attempt: a list kept from before could name another key now.
    d.keys = listKeys(p15card);
    d.listRebuilt = true;
    return d;
}

KeyDeletion deleteKey(sc_pkcs15_card_t* p15card, const KeyList& shown, int comboIndex,
                      std::string_view pin) {
    if (comboIndex <= 0 || static_cast<size_t>(comboIndex) > shown.keys.size())
        return rejected("Please select a key");
    if (const char* message = pinFieldError(pin)) return rejected(message);
    return deleteKeyEntry(p15card, shown.keys[static_cast<size_t>(comboIndex) - 1], pin);
}

}  // namespace cardtool
