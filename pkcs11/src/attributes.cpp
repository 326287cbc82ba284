// The attribute protocol of C_GetAttributeValue and the template match of C_FindObjectsInit.
#include <cstring>

#include "object.h"

namespace vxp11 {

// Returns a pointer into the object's own list, so it is good only while that list is unchanged;
// null means the object lacks the attribute.
const Attribute* Object::find(CK_ATTRIBUTE_TYPE type) const {
    for (const auto& a : attributes)
        if (a.type == type) return &a;
    return nullptr;
}

CK_RV getAttributes(const Object& object, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    if (!templ && count) return CKR_ARGUMENTS_BAD;
    // Every entry is handled; the code is that of a failed entry, if any.
    CK_RV rv = CKR_OK;
    // The last failure decides the code: a sensitive entry followed by an unknown one returns
    // CKR_ATTRIBUTE_TYPE_INVALID, and entries that succeed are still filled.
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& t = templ[i];
        const Attribute* a = object.find(t.type);
        if (!a) {
            t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_TYPE_INVALID;
        } else if (a->sensitive) {
            t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_ATTRIBUTE_SENSITIVE;
        } else if (!t.pValue) {
            // A null pValue asks for the length only.
            t.ulValueLen = a->value.size();
        } else if (t.ulValueLen < a->value.size()) {
            t.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            rv = CKR_BUFFER_TOO_SMALL;
        } else {
            if (!a->value.empty()) std::memcpy(t.pValue, a->value.data(), a->value.size());
            t.ulValueLen = a->value.size();
        }
    }
    return rv;
}

bool matches(const Object& object, const CK_ATTRIBUTE* templ, CK_ULONG count) {
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& t = templ[i];
        const Attribute* a = object.find(t.type);
        // A sensitive attribute counts as no match, so a search cannot be used to test guesses of
        // its value.
        if (!a || a->sensitive || a->value.size() != t.ulValueLen) return false;
        if (t.ulValueLen && (!t.pValue || std::memcmp(a->value.data(), t.pValue, t.ulValueLen)))
            return false;
    }
    // An empty template gets here at once and matches every object.
    return true;
}

}  // namespace vxp11
