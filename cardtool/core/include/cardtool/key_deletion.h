// DeleteDialog's card operations: the key list, and deleting a key with its public key, its
// certificate and the issuer chain that no other certificate on the card needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cardlib/pkcs15init.h"
#include "cardtool/codes.h"
#include "cardtool/output.h"
#include "cardtool/pin_field.h"

namespace cardtool {

// One private key of the list: what the combo box shows and what names it on the card.
struct KeyEntry {
    std::string label;
    sc_pkcs15_id_t id{};
};

struct KeyList {
    int code = 0;                    // the number of keys, or the listing's negative code
    std::vector<KeyEntry> keys;      // combo box entry i + 1 is keys[i]
    std::vector<std::string> texts;  // the combo box: "Unable to list keys", "No keys found",
                                     // or "Choose.." and the labels
    bool deleteEnabled = false;
    Output output;  // a listing failure ("listing keys")
};

// Every private-key object in the card's order.
KeyList listKeys(sc_pkcs15_card_t* p15card);

// which: 1 private keys, 2 public key, 4 certificate, 8 chain (with 4).
constexpr unsigned kDeletePrivateKeys = 1, kDeletePublicKey = 2, kDeleteCertificate = 4,
                   kDeleteChain = 8, kDeleteAll = 15;

struct ChainDeletion {
    int result = 0;        // objects deleted, or a negative code
    int certificates = 0;  // certificates among the deleted objects
    // With kDeletionRefused: the refused object, as "the certificate \"label\" (ID 45)".
    std::string refused;
    // The key's own certificate could not be decoded: no issuer was looked for.
    bool issuersUnknown = false;
};

// Lists the objects, then deletes them (sc_pkcs15init_delete_objects, a directory at a time in
// this order): the private keys with the key's identifier
// and label (the halves of a split key; another key with the identifier stays), the public key,
// the certificate, then its issuers as far as no other certificate on the card has the same
// issuer. When other keys share the identifier, the public key and the certificate go only when
// their label is the key's. An issuer is never listed twice (certificates that issued each other
// end the walk) and an issuer that is the certificate of another key on the card stays. A
// certificate that cannot be decoded ends the walk before it starts (issuersUnknown). Every
// listed object's file is found once, before the first write: a refused one gives
// kDeletionRefused, and a search that fails for any reason other than "not found"
// (also a card whose ODF lists no certificate directory) gives its code, with nothing deleted.
// A failed deletion ends the deletion (earlier objects stay deleted) and is the result.
ChainDeletion deleteKeyAndChain(sc_pkcs15_card_t* p15card, sc_profile* profile, const KeyEntry& key,
                                unsigned which);

struct IssuerStep {
    int code = 0;
    bool hasSibling = false;  // another non-self-signed certificate has the same issuer
    bool stop = false;        // the certificate or its issuer is self-signed
    sc_pkcs15_object_t* issuer = nullptr;
};

// One step of the walk for the certificate object.
IssuerStep getIssuerInfo(sc_pkcs15_card_t* p15card, sc_pkcs15_object_t* certObject);

struct KeyDeletion {
    // 0 deleted, kFieldsRejected (nothing done), or the failing call's negative code.
    int code = 0;
    Output output;
    int certificates = 0;
    bool clearPin = false;
    bool closeReadsClose = false;  // "&Close", with the focus
    // The key list read again after the attempt (set when the card was touched).
    bool listRebuilt = false;
    KeyList keys;
};

// deleteKey, for DeleteDialog and `vaultix delete`: combo box index 0 gives "Please select a
// key", then the PIN checks (pinFieldError); both refuse with kFieldsRejected before the card is
// touched. Then, for the key shown at the index, one write sequence (WriteSequence: lock, the
// PIN verified, cached, the card-init library bound); under its lock the key is found again by
// its identifier and label (-1400 "internal error" when no such key is on the card any more)
// and deleted with its chain. The PIN is in the key cache for the sequence only. The key list is
// read again afterwards, whether the deletion went through or not.
KeyDeletion deleteKey(sc_pkcs15_card_t* p15card, const KeyList& shown, int comboIndex,
                      std::string_view pin);

// True when a user certificate (not a CA certificate) carries the identifier and no private
// key does: what a deletion interrupted after its keys went leaves behind.
bool hasCertificateWithoutKey(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& id);
// Finishes such a deletion: the PIN checks, then under the card lock (the state found again,
// -1400 "internal error" when it changed) the public key, the certificate and its issuer chain
// as deleteKeyAndChain takes them. "Deleted 0 private keys and N certificate(s)\n".
KeyDeletion finishDeletion(sc_pkcs15_card_t* p15card, const sc_pkcs15_id_t& id,
                           std::string_view pin);

}  // namespace cardtool
