/*
 * Turns the raw bytes of PKCS#15 directory files into the P15 structures. The decoders find an
 * outer element, have its nesting checked, then pick inner elements by position where the order is
 * fixed and by tag where they may be absent. Byte strings go through CopyOnce, which fills a field
 * only while its pointer is null, so a structure must arrive with null pointers or old values
 * stay. Plain numbers are overwritten instead, so the last one read counts. A damaged object ends
 * the decoding and leaves fields set earlier as they are.
 */
#include <string.h>

#include "pkcs15.h"

namespace {

constexpr BYTE kApplicationTemplate = 0x61;
constexpr BYTE kTypeAttributes = 0xA1;  // [1] typeAttributes of every PKCS#15 object
constexpr BYTE kOdfFirstChoice = 0xA0;
// Bounds the walk in pkcs15_decode_dirinfo; elements after the 255th are ignored.
constexpr int kMaxDirElements = 255;

// Keeps the first occurrence of a value; a later one is ignored.
void CopyOnce(const DER_ELEMENT& element, P15_BYTES* pOut) {
    if (pOut->pb == nullptr) der_copy_value(element.pbValue, element.cbValue, pOut);
}

// A damaged inner element refuses the whole object: without this check a label or path whose
// length runs past its enclosing element would simply read as absent.
int CheckInside(const DER_ELEMENT& object) {
    return der_check_nested(object.pbValue, object.cbValue);
}

// The i-th element (from 1) inside an element's value.
int Child(const DER_ELEMENT& parent, int i, DER_ELEMENT* pChild) {
    return der_navigate(parent.pbValue, parent.cbValue, {i}, pChild);
}

// CommonObjectAttributes: the first SEQUENCE among the entry's elements.
void DecodeCommonAttributes(const DER_ELEMENT& entry, P15_COMMON_ATTRS* pCommon) {
    DER_ELEMENT common, element;
    // An entry without a SEQUENCE is no error: the common fields just keep their values.
    if (der_find_tag(entry.pbValue, entry.cbValue, DER_SEQUENCE, &common) != 0) return;
    if (der_find_tag(common.pbValue, common.cbValue, DER_UTF8_STRING, &element) == 0)
        CopyOnce(element, &pCommon->label);
    // The cast keeps only the low eight bits of the flags.
    if (der_find_tag(common.pbValue, common.cbValue, DER_BIT_STRING, &element) == 0)
        pCommon->flags = (BYTE)der_bits_to_flags(element.pbValue, element.cbValue);
    if (der_find_tag(common.pbValue, common.cbValue, DER_OCTET_STRING, &element) == 0)
        CopyOnce(element, &pCommon->authId);
    if (der_find_tag(common.pbValue, common.cbValue, DER_INTEGER, &element) == 0)
        CopyOnce(element, &pCommon->userConsent);
}

// Top-level entry n of a directory file; zero padding after the last entry ends the list.
int TopLevelEntry(const BYTE* data, DWORD length, int n, DER_ELEMENT* pEntry) {
    // With two entries followed by 00 00, n = 3 does navigate to an element, but its identifier is
    // 0, so the result is the same as running off the end of the data.
    if (der_navigate(data, length, {n}, pEntry) != 0 || pEntry->bIdentifier == 0)
        return DER_E_NOT_FOUND;
    return 0;
}

// The Path of a typeAttributes element: its first element, that one's first element (the Path
// SEQUENCE), and that one's first element (the OCTET STRING).
int TypeAttributesPath(const DER_ELEMENT& typeAttributes, DER_ELEMENT* pPath) {
    // For A1 0A 30 08 30 06 04 04 3F 00 50 15 the three steps reach 30 08, then 30 06, then 04 04,
    // whose value is the path 3F 00 50 15.
    return der_navigate(typeAttributes.pbValue, typeAttributes.cbValue, {1, 1, 1}, pPath);
}

// Handles one element per call and tells the fields apart by tag. INTEGERs share a tag, so their
// order decides, and the caller holds the count in piIntegers because it must survive from one
// call to the next.
void DecodePinAttribute(const DER_ELEMENT& element, int* piIntegers, P15_AUTH_OBJECT* pAuth) {
    DER_ELEMENT path;
    switch (element.bIdentifier) {
        case DER_BIT_STRING:
            pAuth->pinFlags = der_bits_to_flags(element.pbValue, element.cbValue);
            break;
        case DER_ENUMERATED:
            pAuth->pinType = der_small_int(element);
            break;
        case DER_INTEGER: {
            BYTE* const apLengths[] = {&pAuth->minLength, &pAuth->storedLength, &pAuth->maxLength};
            // INTEGERs 4, 8, 12 become minLength 4, storedLength 8 and maxLength 12. A fourth is
            // still counted but not stored, which keeps the index inside the array.
            if (*piIntegers < 3) *apLengths[*piIntegers] = der_small_int(element);
            ++*piIntegers;
            break;
        }
        case 0x80:  // [0] Reference
            pAuth->pinReference = der_small_int(element);
            break;
        case DER_OCTET_STRING:
            pAuth->padChar = der_first_octet(element);
            break;
        // An OCTET STRING directly among the attributes is the pad character; one inside this
        // SEQUENCE is the path.
        case DER_SEQUENCE:
            if (der_find_tag(element.pbValue, element.cbValue, DER_OCTET_STRING, &path) == 0)
                CopyOnce(path, &pAuth->path);
            break;
        default:
            break;
    }
}

}  // namespace

// Looks at the first top-level element only and returns -1 if it is missing or has another tag.
// Fields whose tags do not occur stay untouched, and the result is still 0.
int pkcs15_decode_dirinfo(const BYTE* data, DWORD length, P15_DIRINFO* pInfo) {
    DER_ELEMENT app, element;
    if (der_navigate(data, length, {1}, &app) != 0 || app.bIdentifier != kApplicationTemplate)
        return -1;
    // This must precede the loop: Child failing there just ends the walk, so a damaged element
    // would pass for the end of the list.
    const int rc = CheckInside(app);
    if (rc != 0) return rc;
    for (int i = 1; i <= kMaxDirElements && Child(app, i, &element) == 0; ++i) {
        switch (element.bIdentifier) {
            case 0x4F:
                CopyOnce(element, &pInfo->aid);
                break;
            case 0x50:
                CopyOnce(element, &pInfo->label);
                break;
            case 0x51:
                CopyOnce(element, &pInfo->path);
                break;
            case 0x73:
                CopyOnce(element, &pInfo->ddo);
                break;
            default:
                break;
        }
    }
    return 0;
}

int pkcs15_decode_tokeninfo(const BYTE* data, DWORD length, P15_TOKENINFO* pInfo) {
    DER_ELEMENT seq, version, serial, element;
    // Version and serial number are mandatory and found by position. The || chain stops at the
    // first failure, so no element is examined before it has been filled.
    if (der_navigate(data, length, {1}, &seq) != 0 || seq.bIdentifier != DER_SEQUENCE ||
        Child(seq, 1, &version) != 0 || version.bIdentifier != DER_INTEGER ||
        Child(seq, 2, &serial) != 0 || serial.bIdentifier != DER_OCTET_STRING)
        return -2;
    const int rc = CheckInside(seq);
    if (rc != 0) return rc;
    CopyOnce(version, &pInfo->version);
    CopyOnce(serial, &pInfo->serialNumber);

    // Pairs a tag with the field it fills; supporting another optional element takes one more row.
    const struct {
        BYTE bIdentifier;
        P15_BYTES* pField;
    } optional[] = {
        {DER_UTF8_STRING, &pInfo->manufacturerID},
        {0x80, &pInfo->label},
        {0x83, &pInfo->issuerId},
        {0x84, &pInfo->holderId},
        {0x85, &pInfo->lastUpdate},
        {DER_PRINTABLE_STRING, &pInfo->preferredLanguage},
    };
    // Lookup is by tag over the whole SEQUENCE, so the order in the file does not matter and a
    // missing element is skipped.
    for (const auto& field : optional) {
        if (der_find_tag(seq.pbValue, seq.cbValue, field.bIdentifier, &element) == 0)
            CopyOnce(element, field.pField);
    }
    return 0;
}

int pkcs15_decode_odf(const BYTE* data, DWORD length, P15_ODF* pOdf) {
    int rc = DER_E_NOT_FOUND;
    for (int i = 0; i < P15_ODF_ENTRIES; ++i) {
        DER_ELEMENT choice, path, octets;
        // The loop index is both the tag offset and the slot: i = 1 looks for A1 and fills
        // path[1]. An absent choice leaves its slot alone and the loop goes on, whereas a damaged
        // one ends the function.
        rc = der_find_tag(data, length, (BYTE)(kOdfFirstChoice + i), &choice);
        if (rc == 0) {
            const int nested = CheckInside(choice);
            if (nested != 0) return nested;
        }
        // Each step runs only if the one before succeeded, since otherwise it would read an
        // element that was not filled.
        if (rc == 0) rc = der_find_tag(choice.pbValue, choice.cbValue, DER_SEQUENCE, &path);
        if (rc == 0) rc = der_find_tag(path.pbValue, path.cbValue, DER_OCTET_STRING, &octets);
        if (rc == 0) CopyOnce(octets, &pOdf->path[i]);
    }
    return rc;
}

int pkcs15_decode_aodf(const BYTE* data, DWORD length, P15_AUTH_OBJECT* pAuth) {
    return pkcs15_decode_aodf_entry(data, length, 1, pAuth);
}

// Decodes entry n, counted from 1. Common attributes are taken only from an entry tagged SEQUENCE;
// the PIN attributes are read whatever the entry's tag.
int pkcs15_decode_aodf_entry(const BYTE* data, DWORD length, int n, P15_AUTH_OBJECT* pAuth) {
    DER_ELEMENT entry, commonAuth, typeAttributes, pinAttributes, element;
    if (TopLevelEntry(data, length, n, &entry) != 0) return DER_E_NOT_FOUND;
    int rc = CheckInside(entry);
    if (rc != 0) return rc;
    if (entry.bIdentifier == DER_SEQUENCE) DecodeCommonAttributes(entry, &pAuth->common);
    // Only the presence of a second element matters here; its content is not used.
    if (Child(entry, 2, &commonAuth) != 0) return DER_E_NOT_FOUND;
    // Found by tag rather than position, so elements standing before it do not shift the lookup.
    rc = der_find_tag(entry.pbValue, entry.cbValue, kTypeAttributes, &typeAttributes);
    if (rc != 0) return rc;
    if (Child(typeAttributes, 1, &pinAttributes) != 0) return DER_E_NOT_FOUND;
    // Starts at zero for each entry, so the first INTEGER is again the minimum length.
    int iIntegers = 0;
    for (int i = 1; Child(pinAttributes, i, &element) == 0; ++i)
        DecodePinAttribute(element, &iIntegers, pAuth);
    return 0;
}

int pkcs15_decode_prkdf_entry(const BYTE* data, DWORD length, int n, P15_PRKEY_OBJECT* pKey) {
    DER_ELEMENT entry, keyAttributes, element, typeAttributes;
    if (TopLevelEntry(data, length, n, &entry) != 0) return DER_E_NOT_FOUND;
    // Returning 0 rather than an error lets a caller tell a skipped entry from a missing one.
    if (entry.bIdentifier != DER_SEQUENCE) return 0;  // not an RSA key: an empty structure
    int rc = CheckInside(entry);
    if (rc != 0) return rc;
    DecodeCommonAttributes(entry, &pKey->common);

    // The key's iD and usage are positional: the first element is taken as the iD whatever its
    // tag, and the second must be a BIT STRING.
    if (Child(entry, 2, &keyAttributes) != 0 || keyAttributes.bIdentifier != DER_SEQUENCE ||
        Child(keyAttributes, 1, &element) != 0)
        return -1;
    CopyOnce(element, &pKey->iD);
    if (Child(keyAttributes, 2, &element) != 0 || element.bIdentifier != DER_BIT_STRING) return -1;
    pKey->usage = der_bits_to_flags(element.pbValue, element.cbValue);
    pKey->native = 1;
    // From the third element on the tag decides, so the access flags and the key reference may
    // come in either order or be absent.
    for (int i = 3; Child(keyAttributes, i, &element) == 0; ++i) {
        if (element.bIdentifier == DER_INTEGER)
            pKey->keyReference = der_small_int(element);
        else if (element.bIdentifier == DER_BIT_STRING)
            pKey->accessFlags = (BYTE)der_bits_to_flags(element.pbValue, element.cbValue);
    }

    rc = der_find_tag(entry.pbValue, entry.cbValue, kTypeAttributes, &typeAttributes);
    if (rc != 0) return rc;
    // A key without a path is accepted, unlike a certificate in pkcs15_decode_cdf_entry.
    if (TypeAttributesPath(typeAttributes, &element) == 0) CopyOnce(element, &pKey->path);
    // The modulus length is the second element beside the path. It must exist, but one that is not
    // an INTEGER leaves modulusLength unchanged.
    rc = der_navigate(typeAttributes.pbValue, typeAttributes.cbValue, {1, 2}, &element);
    if (rc != 0) return rc;
    // Content octets 08 00 give 0x08 << 8 | 0x00 = 2048.
    if (element.bIdentifier == DER_INTEGER) {
        // Coded on two content octets by the cards; a single octet is read as it stands.
        pKey->modulusLength = element.cbValue >= 2
                                  ? (DWORD)((element.pbValue[0] << 8) | element.pbValue[1])
                                  : der_first_octet(element);
    }
    return 0;
}

int pkcs15_decode_cdf_entry(const BYTE* data, DWORD length, int n, P15_CERT_OBJECT* pCert) {
    DER_ELEMENT entry, certAttributes, element, typeAttributes;
    if (TopLevelEntry(data, length, n, &entry) != 0) return DER_E_NOT_FOUND;
    if (entry.bIdentifier != DER_SEQUENCE) return 0;  // not X.509: an empty structure
    int rc = CheckInside(entry);
    if (rc != 0) return rc;
    DecodeCommonAttributes(entry, &pCert->common);

    // The two codes differ on purpose of position: -4 means no attribute SEQUENCE, -1 means that
    // SEQUENCE is empty.
    if (Child(entry, 2, &certAttributes) != 0 || certAttributes.bIdentifier != DER_SEQUENCE)
        return -4;
    if (Child(certAttributes, 1, &element) != 0) return -1;
    CopyOnce(element, &pCert->iD);
    for (int i = 2; Child(certAttributes, i, &element) == 0; ++i) {
        // DER encodes TRUE as FF, so another non-zero octet does not mark an authority. Without
        // such a BOOLEAN the field is left as it was.
        if (element.bIdentifier == DER_BOOLEAN && der_first_octet(element) == 0xFF)
            pCert->authority = 1;
    }

    rc = der_find_tag(entry.pbValue, entry.cbValue, kTypeAttributes, &typeAttributes);
    if (rc != 0) return rc;
    // The path is required here, and its absence is passed on as the error.
    rc = TypeAttributesPath(typeAttributes, &element);
    if (rc != 0) return rc;
    CopyOnce(element, &pCert->path);
    return 0;
}
