// The token's objects as the module shows them: certificates, public keys and private keys,
// each with its attributes fixed when the token is read.
#pragma once

#include <atomic>
#include <vector>

#include "cardlib/pkcs15.h"
#include "cryptoki.h"

namespace vxp11 {

enum class ObjectKind { Certificate, PublicKey, PrivateKey };

struct Attribute {
    CK_ATTRIBUTE_TYPE type;
    Bytes value;
    bool sensitive = false;  // exists, but is never given out
};

struct Object {
    CK_OBJECT_HANDLE handle = 0;
    ObjectKind kind = ObjectKind::Certificate;
    bool isPrivate = false;  // CKA_PRIVATE: seen only while the user is logged in
    std::vector<Attribute> attributes;
    // Private keys: the card's key (it belongs to the binding) and what it may do.
    sc_pkcs15_object_t* key = nullptr;
    bool sign = false;
    bool decrypt = false;
    size_t modulusBits = 0;
    Bytes modulus;
    Bytes exponent;

    const Attribute* find(CK_ATTRIBUTE_TYPE type) const;
};

// Reads the binding's objects: every certificate once, a public key for each private key (from
// its certificate, else from the card's public key file), and the private keys. Handles come
// from nextHandle, so that no handle of an earlier token names an object of this one. A card
// library code on failure.
int loadObjects(sc_pkcs15_card_t* p15, std::atomic<CK_OBJECT_HANDLE>& nextHandle,
                std::vector<Object>& out);

// C_GetAttributeValue for one object: every attribute of the template is filled, or its
// length set to CK_UNAVAILABLE_INFORMATION with the matching code.
CK_RV getAttributes(const Object& object, CK_ATTRIBUTE_PTR templ, CK_ULONG count);
// True when every attribute of the template is the object's, with the same value.
bool matches(const Object& object, const CK_ATTRIBUTE* templ, CK_ULONG count);

}  // namespace vxp11
