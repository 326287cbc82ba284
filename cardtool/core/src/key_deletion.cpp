// Key deletion: the key list, the chain walk and the deletion in one write sequence.
#include "cardtool/key_deletion.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cardlib/errors.h"
#include "cardtool/error_texts.h"
#include "cardtool/pin_field.h"
#include "cardtool/write_sequence.h"
#include "card_objects.h"
#include "cert_names.h"

namespace cardtool {
namespace {

constexpr size_t kMaxDeleted = 10;  // the chain walk fills the list up to this

std::string labelOf(const sc_pkcs15_object_t* obj) {
    return std::string(obj->label, strnlen(obj->label, sizeof obj->label));
}

const sc_pkcs15_id_t* idOf(const sc_pkcs15_object_t* obj) {
    // Certificates and keys keep their identifier first in their info.
    switch (obj->type & SC_PKCS15_TYPE_CLASS_MASK) {
        case SC_PKCS15_TYPE_CERT:
            return obj->data ? &static_cast<const sc_pkcs15_cert_info_t*>(obj->data)->id : nullptr;
        case SC_PKCS15_TYPE_PRKEY:
        case SC_PKCS15_TYPE_PUBKEY:
            return obj->data ? &static_cast<const sc_pkcs15_prkey_info_t*>(obj->data)->id : nullptr;
    }
    return nullptr;
}

bool isCertificate(const sc_pkcs15_object_t* obj) {
    return (obj->type & SC_PKCS15_TYPE_CLASS_MASK) == SC_PKCS15_TYPE_CERT;
}

bool hasId(const sc_pkcs15_object_t* obj, const sc_pkcs15_id_t& id) {
    const sc_pkcs15_id_t* own = idOf(obj);
    return own && sc_pkcs15_compare_id(own, &id);
}

bool isKey(const sc_pkcs15_object_t* obj, const KeyEntry& key) {
    return hasId(obj, key.id) && labelOf(obj) == key.label;
}

// The certificate of another key on the card: its identifier names a private key other than
// the one being deleted. Such an issuer belongs to that key's container and stays.
bool belongsToOtherKey(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* cert,
                       const sc_pkcs15_id_t& deleting) {
    const sc_pkcs15_id_t* id = idOf(cert);
    if (!id || sc_pkcs15_compare_id(id, &deleting)) return false;
    sc_pkcs15_object_t* key = nullptr;
    int count = 1;
    return sc_pkcs15_find_prkeys_by_id(p15card, id, &key, &count) == 0 && count > 0;
}

// Walks up from the certificate (the list's last entry), adding issuers. A negative code when
// a step failed; a certificate that is no certificate ends the walk at once.
int walkChain(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& deleting,
              std::vector<sc_pkcs15_object_t*>* list, bool* issuersUnknown) {
    sc_pkcs15_object_t* const own = list->back();
    sc_pkcs15_object_t* current = own;
    while (list->size() < kMaxDeleted) {
        const IssuerStep step = getIssuerInfo(p15card, current);
        // The issuers were decoded to be found, so only the key's own certificate gets here.
        if (step.code == SC_ERROR_INVALID_ASN1_OBJECT && current == own) {
            *issuersUnknown = true;
            return 0;
        }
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

// The key's own public key or certificate (type), or null; a negative code when the search
// failed for any reason other than "not found". When other keys share the identifier only an
// object with the key's label is the key's own.
int findOwn(sc_pkcs15_card_t* p15card, unsigned type, const KeyEntry& key, bool idShared,
            sc_pkcs15_object_t** out) {
    *out = nullptr;
    sc_pkcs15_object_t* found = nullptr;
    const int r = type == SC_PKCS15_TYPE_CERT
                      ? sc_pkcs15_find_cert_by_id(p15card, &key.id, &found)
                      : sc_pkcs15_find_pubkey_by_id(p15card, &key.id, &found);
    if (r == SC_ERROR_OBJECT_NOT_FOUND) return 0;
    if (r < 0) return r;
    if (!idShared) {
        *out = found;
        return 0;
    }
    const CardObjects all = cardObjects(p15card, type);
    if (all.code < 0) return all.code;
    for (sc_pkcs15_object_t* obj : all.objects)
        if (isKey(obj, key)) {
            *out = obj;
            break;
        }
    return 0;
}

// ODF kinds that hold certificates: certificates, trusted and useful certificates.
bool listsCertificateDirectory(const sc_pkcs15_card_t* p15card) {
    for (int i = 0; i < p15card->df_count && i < SC_PKCS15_MAX_DFS; ++i)
        if (p15card->df[i].type >= 4 && p15card->df[i].type <= 6) return true;
    return false;
}

struct DeletionList {
    int code = 0;
    std::vector<sc_pkcs15_object_t*> objects;
    bool issuersUnknown = false;
};

DeletionList listForDeletion(sc_pkcs15_card_t* p15card, const KeyEntry& key, unsigned which) {
    DeletionList l;
    const CardObjects keys = cardObjects(p15card, SC_PKCS15_TYPE_PRKEY);
    if (keys.code < 0) return {keys.code, {}, false};
    bool idShared = false;
    for (sc_pkcs15_object_t* k : keys.objects) {
        if (!hasId(k, key.id)) continue;
        if (labelOf(k) != key.label) {
            idShared = true;
        } else if ((which & kDeletePrivateKeys) && l.objects.size() < kMaxDeleted) {
            l.objects.push_back(k);
        }
    }
    sc_pkcs15_object_t* obj = nullptr;
    if (which & kDeletePublicKey) {
        l.code = findOwn(p15card, SC_PKCS15_TYPE_PUBKEY, key, idShared, &obj);
        if (l.code < 0) return l;
        if (obj) l.objects.push_back(obj);
    }
    if (!(which & kDeleteCertificate)) return l;
    l.code = findOwn(p15card, SC_PKCS15_TYPE_CERT, key, idShared, &obj);
    // Without a certificate directory the card cannot say which certificate is the key's.
    if (l.code == 0 && !obj && !listsCertificateDirectory(p15card))
        l.code = SC_ERROR_FILE_NOT_FOUND;
    if (l.code < 0 || !obj) return l;
    l.objects.push_back(obj);
    if (which & kDeleteChain) l.code = walkChain(p15card, key.id, &l.objects, &l.issuersUnknown);
    return l;
}

// "the certificate \"label\" (ID 45)"
std::string describe(const sc_pkcs15_object_t* obj) {
    const char* kind = "object";
    switch (obj->type & SC_PKCS15_TYPE_CLASS_MASK) {
        case SC_PKCS15_TYPE_CERT:
            kind = "certificate";
            break;
        case SC_PKCS15_TYPE_PRKEY:
            kind = "private key";
            break;
        case SC_PKCS15_TYPE_PUBKEY:
            kind = "public key";
            break;
    }
    return std::string("the ") + kind + " \"" + labelOf(obj) + "\" (ID " + idText(idOf(obj)) + ")";
}

KeyDeletion rejected(const char* message) {
    KeyDeletion d;
    d.code = kFieldsRejected;
    d.output.show(Show::Replace, message);
    return d;
}

void failed(KeyDeletion* d, const char* what, int code) {
    d->code = code;
    d->output.show(Show::Replace, dialogErrorText(what, code));
}

// The key on the card now with the entry's identifier and label, or null.
bool stillOnCard(sc_pkcs15_card_t* p15card, const KeyEntry& key, KeyDeletion* d) {
    const CardObjects keys = cardObjects(p15card, SC_PKCS15_TYPE_PRKEY);
    if (keys.code < 0) {
        failed(d, "listing keys", keys.code);
        return false;
    }
    for (const sc_pkcs15_object_t* k : keys.objects)
        if (isKey(k, key)) return true;
    failed(d, "internal error", SC_ERROR_INTERNAL);
    return false;
}

// The certificate with the identifier when no private key has it, or null.
const sc_pkcs15_object_t* certificateWithoutKey(sc_pkcs15_card_t* p15card,
                                                const sc_pkcs15_id_t& id) {
    const CardObjects keys = cardObjects(p15card, SC_PKCS15_TYPE_PRKEY);
    if (keys.code < 0) return nullptr;
    for (const sc_pkcs15_object_t* k : keys.objects)
        if (hasId(k, id)) return nullptr;
    for (const sc_pkcs15_object_t* c : cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509).objects)
        if (hasId(c, id) && !static_cast<const sc_pkcs15_cert_info_t*>(c->data)->authority)
            return c;
    return nullptr;
}

// Under the card lock: the key (or, for an interrupted deletion, the certificate left without
// it) found again, then the card-init library bound and the objects deleted.
void deleteUnderLock(sc_pkcs15_card_t* p15card, const KeyEntry& key, std::string_view pin,
                     KeyDeletion* d, bool withKey = true) {
    WriteSequence write(p15card, pin);
    const int r = write.begin();
    if (r != 0) {
        // A PIN the card refused is typed again.
        d->clearPin = write.failedStep() == WriteSequence::Step::Verify;
        return failed(d, WriteSequence::stepText(write.failedStep()), r);
    }
    if (withKey && !stillOnCard(p15card, key, d)) return;
    if (!withKey && !certificateWithoutKey(p15card, key.id))
        return failed(d, "internal error", SC_ERROR_INTERNAL);
    const unsigned which = withKey ? kDeleteAll : kDeleteAll & ~kDeletePrivateKeys;
    const ChainDeletion deleted = deleteKeyAndChain(p15card, write.profile(), key, which);
    if (deleted.result < 0) {
        d->clearPin = true;
        d->code = deleted.result;
        d->output.show(Show::Replace, deletionErrorText("deleting key and certificate chain",
                                                        deleted.result, deleted.refused));
        return;
    }
    d->certificates = deleted.certificates;
    d->output.show(Show::Replace, std::string(withKey ? "Deleted 1 private key and "
                                                      : "Deleted 0 private keys and ") +
                                      std::to_string(deleted.certificates) + " certificate(s)\n");
    if (deleted.issuersUnknown)
        d->output.show(Show::Append,
                       "The key's certificate could not be decoded: its issuers were not looked "
                       "for and stay on the card\n");
    d->closeReadsClose = true;
}

}  // namespace

bool hasCertificateWithoutKey(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& id) {
    return p15card && certificateWithoutKey(p15card, id) != nullptr;
}

KeyDeletion finishDeletion(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& id,
                           std::string_view pin) {
    if (const char* message = pinFieldError(pin)) return rejected(message);
    KeyDeletion d;
    const sc_pkcs15_object_t* cert = p15card ? certificateWithoutKey(p15card, id) : nullptr;
    if (!cert) {
        failed(&d, "internal error", SC_ERROR_INTERNAL);
        return d;
    }
    deleteUnderLock(p15card, KeyEntry{labelOf(cert), id}, pin, &d, false);
    d.keys = listKeys(p15card);
    d.listRebuilt = true;
    return d;
}

KeyList listKeys(sc_pkcs15_card_t* p15card) {
    KeyList l;
    const CardObjects keys = cardObjects(p15card, SC_PKCS15_TYPE_PRKEY);
    l.code = keys.code;
    if (keys.code < 0) {
        l.output.show(Show::Replace, dialogErrorText("listing keys", keys.code));
        l.texts = {"Unable to list keys"};
        return l;
    }
    if (keys.objects.empty()) {
        l.texts = {"No keys found"};
        return l;
    }
    l.texts = {"Choose.."};
    for (const sc_pkcs15_object_t* obj : keys.objects) {
        KeyEntry e;
        e.label = labelOf(obj);
        if (const sc_pkcs15_id_t* id = idOf(obj)) e.id = *id;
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
    for (sc_pkcs15_object_t* other : cardObjects(p15card, SC_PKCS15_TYPE_CERT).objects) {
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

ChainDeletion deleteKeyAndChain(sc_pkcs15_card_t* p15card, sc_profile* profile, const KeyEntry& key,
                                unsigned which) {
    ChainDeletion result;
    const DeletionList list = listForDeletion(p15card, key, which);
    result.issuersUnknown = list.issuersUnknown;
    if (list.code < 0) {
        result.result = list.code;
        return result;
    }
    // The objects are gone from the binding after their deletion: their classes and texts first.
    int certificates = 0;
    std::vector<std::string> described;
    for (const sc_pkcs15_object_t* o : list.objects) {
        if (isCertificate(o)) ++certificates;
        described.push_back(describe(o));
    }
    // Every file is checked before the first write: a refused one leaves the card as it was.
    size_t refused = list.objects.size();
    const int r = sc_pkcs15init_delete_objects(p15card, profile, list.objects.data(),
                                               list.objects.size(), &refused);
    if (r == SC_ERROR_NOT_ALLOWED && refused < list.objects.size()) {
        result.result = kDeletionRefused;
        result.refused = described[refused];
        return result;
    }
    if (r < 0) {
        result.result = r;
        return result;
    }
    result.certificates = certificates;
    result.result = static_cast<int>(list.objects.size());
    return result;
}

KeyDeletion deleteKey(sc_pkcs15_card_t* p15card, const KeyList& shown, int comboIndex,
                      std::string_view pin) {
    if (comboIndex <= 0 || static_cast<size_t>(comboIndex) > shown.keys.size())
        return rejected("Please select a key");
    if (const char* message = pinFieldError(pin)) return rejected(message);
    KeyDeletion d;
    deleteUnderLock(p15card, shown.keys[static_cast<size_t>(comboIndex) - 1], pin, &d);
    // Read again after every attempt: a list kept from before could name another key now.
    d.keys = listKeys(p15card);
    d.listRebuilt = true;
    return d;
}

}  // namespace cardtool
