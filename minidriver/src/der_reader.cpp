/*
 * Walks DER-encoded byte ranges and turns single values into flags, heap copies or octets.
 * ReadElement decodes one header and bounds its value; the nesting check, the step to the n-th
 * element and the tag search move from sibling to sibling by the total length it reports, and the
 * descent along a path repeats that step inside each value found. Elements point into the caller's
 * buffer, which must outlive them. No state is kept between calls.
 */
#include "der_reader.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr int kMaxTagOctets = 4;
constexpr int kMaxLengthOctets = 4;
// The PKCS#15 objects read are six levels deep at most; deeper levels are not looked into.
constexpr int kMaxNestingDepth = 16;
constexpr BYTE kConstructed = 0x20;

// Reads the header of the element at data: identifier, value position and length. The value
// must lie inside the range.
int ReadElement(const BYTE* data, DWORD length, DER_ELEMENT* pElement, DWORD* pcbTotal) {
    DWORD pos = 0;
    if (length < 1) return DER_E_TRUNCATED;
    BYTE bIdentifier = data[pos++];
    // Five set low bits mean the tag number continues in further octets, each but the last with
    // its top bit set. They are skipped, and bIdentifier keeps the first octet only.
    if ((bIdentifier & 0x1F) == 0x1F) {
        int octets = 0;
        for (;;) {
            if (pos >= length) return DER_E_TRUNCATED;
            if (++octets > kMaxTagOctets) return DER_E_TAG_TOO_LONG;
            if ((data[pos++] & 0x80) == 0) break;
        }
    }
    if (pos >= length) return DER_E_TRUNCATED;
    DWORD cbValue = data[pos++];
    // In the long form the low seven bits count the big-endian length octets: 82 01 00 has two,
    // and the loop gives 1 << 8 | 0 = 256.
    if (cbValue & 0x80) {
        int octets = (int)(cbValue & 0x7F);
        if (octets > kMaxLengthOctets) return DER_E_LENGTH_TOO_LONG;
        if ((DWORD)octets > length - pos) return DER_E_TRUNCATED;
        cbValue = 0;
        for (int i = 0; i < octets; ++i)
            cbValue = (cbValue << 8) | data[pos++];
    }
    // Compared with the remainder because pos + cbValue could overflow a DWORD; pos never exceeds
    // length, so the subtraction cannot wrap.
    if (cbValue > length - pos) return DER_E_TRUNCATED;
    pElement->bIdentifier = bIdentifier;
    pElement->pbValue = data + pos;
    pElement->cbValue = cbValue;
    *pcbTotal = pos + cbValue;
    return 0;
}

int CheckNested(const BYTE* data, DWORD length, int depth) {
    DWORD pos = 0;
    while (pos < length) {
        DER_ELEMENT element;
        DWORD cbTotal = 0;
        int rc = ReadElement(data + pos, length - pos, &element, &cbTotal);
        if (rc != 0) return rc;
        if ((element.bIdentifier & kConstructed) != 0 && depth < kMaxNestingDepth) {
            rc = CheckNested(element.pbValue, element.cbValue, depth + 1);
            if (rc != 0) return rc;
        }
        // A header takes at least two octets, so pos advances on every pass and the loop ends.
        pos += cbTotal;
    }
    return 0;
}

}  // namespace

int der_check_nested(const BYTE* data, DWORD length) {
    if (data == nullptr) return length == 0 ? 0 : DER_E_NOT_FOUND;
    return CheckNested(data, length, 0);
}

int der_get_nth(const BYTE* data, DWORD length, int n, const BYTE** ppElement, DWORD* pcbRest) {
    if (data == nullptr || length == 0 || n < 1) return DER_E_NOT_FOUND;
    DWORD pos = 0;
    // Only the n - 1 elements before the wanted one are decoded. For 02 01 05 04 01 AA and n = 2,
    // one pass moves pos to 3 and leaves a rest of 3.
    for (int i = 1; i < n; ++i) {
        DER_ELEMENT element;
        DWORD cbTotal = 0;
        int rc = ReadElement(data + pos, length - pos, &element, &cbTotal);
        if (rc != 0) return rc;
        pos += cbTotal;
        if (pos >= length) return DER_E_NOT_FOUND;
    }
    *ppElement = data + pos;
    *pcbRest = length - pos;
    return 0;
}

int der_navigate(const BYTE* data, DWORD length, const int* path, DER_ELEMENT* pElement) {
    DER_ELEMENT current = {0, data, length};
    for (; path != nullptr && *path != 0; ++path) {
        const BYTE* pbElement = nullptr;
        DWORD cbRest = 0;
        // Each step searches inside the value found by the step before; *pElement is written only
        // after the whole path has resolved.
        int rc = der_get_nth(current.pbValue, current.cbValue, *path, &pbElement, &cbRest);
        if (rc != 0) return rc;
        DWORD cbTotal = 0;
        rc = ReadElement(pbElement, cbRest, &current, &cbTotal);
        if (rc != 0) return rc;
    }
    *pElement = current;
    return 0;
}

int der_navigate(const BYTE* data, DWORD length, std::initializer_list<int> path,
                 DER_ELEMENT* pElement) {
    int aPath[16];
    size_t n = 0;
    for (int step : path) {
        // The last slot is kept for the 0 that ends the path.
        if (n + 1 >= sizeof aPath / sizeof aPath[0]) break;
        aPath[n++] = step;
    }
    aPath[n] = 0;
    return der_navigate(data, length, aPath, pElement);
}

int der_find_tag(const BYTE* data, DWORD length, BYTE bIdentifier, DER_ELEMENT* pElement) {
    if (data == nullptr) return DER_E_NOT_FOUND;
    DWORD pos = 0;
    while (pos < length) {
        DER_ELEMENT element;
        DWORD cbTotal = 0;
        int rc = ReadElement(data + pos, length - pos, &element, &cbTotal);
        if (rc != 0) return rc;
        // Siblings before the match must decode, but nothing after it is looked at, and
        // constructed values are not entered.
        if (element.bIdentifier == bIdentifier) {
            *pElement = element;
            return 0;
        }
        pos += cbTotal;
    }
    return DER_E_NOT_FOUND;
}

DWORD der_bits_to_flags(const BYTE* value, DWORD length) {
    DWORD dwFlags = 0;
    if (value == nullptr) return 0;
    // Octet 0 holds the unused-bits count and is skipped. For 05 20, i = 1 and bit = 2 match,
    // giving 1 << 2 = 4.
    for (DWORD i = 1; i < length && i <= 4; ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            if (value[i] & (0x80 >> bit)) dwFlags |= 1u << ((i - 1) * 8 + bit);
        }
    }
    return dwFlags;
}

void der_copy_value(const BYTE* value, DWORD length, P15_BYTES* pOut) {
    // Cleared without freeing, so *pOut must not own a block on entry.
    pOut->pb = nullptr;
    pOut->cb = 0;
    if (value == nullptr || length == 0 || length > DER_MAX_COPY) return;
    BYTE* pb = (BYTE*)malloc(length);
    if (pb == nullptr) return;
    memcpy(pb, value, length);
    pOut->pb = pb;
    pOut->cb = length;
}

void der_free_value(P15_BYTES* pBytes) {
    free(pBytes->pb);
    pBytes->pb = nullptr;
    pBytes->cb = 0;
}

BYTE der_first_octet(const DER_ELEMENT& element) {
    return element.cbValue == 0 ? 0 : element.pbValue[0];
}

BYTE der_small_int(const DER_ELEMENT& element) {
    // 00 90 gives 0x90; a lone 00 has no second octet and falls through to give 0.
    if (element.cbValue >= 2 && element.pbValue[0] == 0x00) return element.pbValue[1];
    return der_first_octet(element);
}
