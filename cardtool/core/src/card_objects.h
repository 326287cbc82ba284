// Every object of a type on the bound card: the searches and lists of the windows see them all,
// however many the card holds.
#pragma once

#include <string>
#include <vector>

#include "cardlib/pkcs15.h"

namespace cardtool {

struct CardObjects {
    int code = 0;  // the number of objects, or the listing's negative code
    std::vector<sc_pkcs15_object_t*> objects;
};

// sc_pkcs15_get_objects for the type (a class or one type), in the card's order.
CardObjects cardObjects(sc_pkcs15_card_t* p15card, unsigned int type);

// Every entry whose class names a file of its own (private keys, public keys, X.509
// certificates, data objects), class after class; the first failed listing's code, if any.
CardObjects fileEntries(sc_pkcs15_card_t* p15card);

// Two private keys with one identifier that are the halves of a split key: the same modulus
// size, one for signing and one for decipherment (usages that do not overlap).
bool isSplitPair(const sc_pkcs15_object_t* a, const sc_pkcs15_object_t* b);

// An identifier as hex text ("45").
std::string idText(const sc_pkcs15_id_t* id);

}  // namespace cardtool
