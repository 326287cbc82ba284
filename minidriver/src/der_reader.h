// A small DER reader for the PKCS#15 files of the card. Every function works on a byte range
// (start, length), allocates nothing (except der_copy_value) and never reads outside the range:
// an element whose header or value runs past the end of its range is a decoding error.
#pragma once

#include <initializer_list>

#include "platform/win32.h"

// Errors (negative, as the decoders return them).
#define DER_E_TAG_TOO_LONG (-2)     // tag number continues in more than 4 octets
#define DER_E_LENGTH_TOO_LONG (-3)  // more than 4 length octets
#define DER_E_TRUNCATED (-4)        // header or value runs past the end of the range
#define DER_E_NOT_FOUND (-5)        // no such element

// Universal and context identifiers the decoders look for.
#define DER_BOOLEAN 0x01
#define DER_INTEGER 0x02
#define DER_BIT_STRING 0x03
#define DER_OCTET_STRING 0x04
#define DER_ENUMERATED 0x0A
#define DER_UTF8_STRING 0x0C
#define DER_PRINTABLE_STRING 0x13
#define DER_SEQUENCE 0x30

// A private heap copy of a byte string; empty (null, 0) when absent or too long.
typedef struct _P15_BYTES {
    BYTE* pb;
    DWORD cb;
} P15_BYTES;

// Longest byte string der_copy_value copies.
#define DER_MAX_COPY 102400

// One element: its identifier octet (class, constructed bit, tag number), its value and the
// value's length.
typedef struct _DER_ELEMENT {
    BYTE bIdentifier;
    const BYTE* pbValue;
    DWORD cbValue;
} DER_ELEMENT;

// The position of the n-th element (from 1) of the TLV sequence at data; n = 1 is data itself.
// *pcbRest receives the length from that position to the end of the range.
int der_get_nth(const BYTE* data, DWORD length, int n, const BYTE** ppElement, DWORD* pcbRest);

// Descends level by level along a path of 1-based element numbers ending with 0 ({1, 2, 0} is
// the second element inside the first). An empty path ({0}) gives the whole range with
// identifier 0.
int der_navigate(const BYTE* data, DWORD length, const int* path, DER_ELEMENT* pElement);
int der_navigate(const BYTE* data, DWORD length, std::initializer_list<int> path,
                 DER_ELEMENT* pElement);

// The first element of the range with the given identifier octet.
int der_find_tag(const BYTE* data, DWORD length, BYTE bIdentifier, DER_ELEMENT* pElement);

// 0 when every element of the range, and every element inside a constructed one, lies within
// its enclosing element; else the error of the first that does not (DER_E_TRUNCATED for a
// length past its outer one). A decoder checks an object this way before taking its fields, so
// that a damaged inner element refuses the object instead of reading as absent.
int der_check_nested(const BYTE* data, DWORD length);

// A BIT STRING value (unused-bits octet first) as flags: bit n, counted from the most
// significant bit of the first content octet, becomes 1 << n. Bits beyond 31 are dropped.
DWORD der_bits_to_flags(const BYTE* value, DWORD length);

// Copies a value to the heap (at most DER_MAX_COPY bytes); a longer value, an empty one or a
// failed allocation leaves *pOut empty.
void der_copy_value(const BYTE* value, DWORD length, P15_BYTES* pOut);

// Releases a copy and empties it.
void der_free_value(P15_BYTES* pBytes);

// The first content octet of an element, or 0 when its value is empty.
BYTE der_first_octet(const DER_ELEMENT& element);

// The first content octet of a small INTEGER or ENUMERATED after its sign octet: DER writes a
// value of 0x80 to 0xFF as 00 xx, and the value, not the sign, is what a reference means.
BYTE der_small_int(const DER_ELEMENT& element);
