// Arbitrary bytes to the DER reader and every PKCS#15 decoder, as one directory file each.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "pkcs15.h"

namespace {

// Caps the two entry loops below, so a decoder that keeps returning 0 still ends after 64 calls.
constexpr int kMaxEntries = 64;

// Meant for plain C records. The clear call runs whatever the decoder returned, so the pointers
// and counts it reads must start from a known state.
template <typename T>
T Zeroed() {
    T value;
    memset(&value, 0, sizeof value);
    return value;
}

void WalkElements(const BYTE* data, DWORD length) {
    // A path from the first bytes, then every element at that level.
    int path[5] = {0};
    // Maps a byte to a child index from 1 to 8: 0x0A gives 10 % 8 + 1 = 3. path[4] stays 0, as do
    // the entries a short input can't fill.
    for (DWORD i = 0; i < 4 && i < length; ++i)
        path[i] = data[i] % 8 + 1;
    DER_ELEMENT element;
    if (der_navigate(data, length, path, &element) == 0) {
        der_bits_to_flags(element.pbValue, element.cbValue);
        der_small_int(element);
        P15_BYTES copy;
        der_copy_value(element.pbValue, element.cbValue, &copy);
        der_free_value(&copy);
    }
    der_find_tag(data, length, DER_SEQUENCE, &element);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BYTE* pb = data;
    DWORD cb = (DWORD)size;
    WalkElements(pb, cb);

    auto dir = Zeroed<P15_DIRINFO>();
    pkcs15_decode_dirinfo(pb, cb, &dir);
    pkcs15_clear_dirinfo(&dir);

    auto token = Zeroed<P15_TOKENINFO>();
    pkcs15_decode_tokeninfo(pb, cb, &token);
    pkcs15_clear_tokeninfo(&token);

    auto odf = Zeroed<P15_ODF>();
    pkcs15_decode_odf(pb, cb, &odf);
    pkcs15_clear_odf(&odf);

    auto auth = Zeroed<P15_AUTH_OBJECT>();
    pkcs15_decode_aodf(pb, cb, &auth);
    pkcs15_clear_aodf(&auth);

    for (int n = 1; n <= kMaxEntries; ++n) {
        auto cert = Zeroed<P15_CERT_OBJECT>();
        // Entry numbers start at 1. Clearing comes before the test of rc, so whatever a failed
        // decode left in the record is released too.
        int rc = pkcs15_decode_cdf_entry(pb, cb, n, &cert);
        pkcs15_clear_cdf(&cert);
        if (rc != 0) break;
    }
    for (int n = 1; n <= kMaxEntries; ++n) {
        auto key = Zeroed<P15_PRKEY_OBJECT>();
        int rc = pkcs15_decode_prkdf_entry(pb, cb, n, &key);
        pkcs15_clear_prkdf(&key);
        if (rc != 0) break;
    }
    return 0;
}
