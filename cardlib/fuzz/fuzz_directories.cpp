// Arbitrary bytes as a directory file, walked entry by entry with each decoder the way a
// directory check walks a file read from the card.
#include <cstddef>
#include <cstdint>

#include "../src/p15_state.h"
#include "cardlib/errors.h"

namespace {

using Decoder = int (*)(sc_pkcs15_card_t*, sc_pkcs15_object_t*, const u8**, size_t*);

constexpr Decoder kDecoders[] = {sc_pkcs15_decode_aodf_entry, sc_pkcs15_decode_prkdf_entry,
                                 sc_pkcs15_decode_pukdf_entry, sc_pkcs15_decode_cdf_entry,
                                 sc_pkcs15_decode_dodf_entry};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    cardlib::P15State state;
    sc_pkcs15_card_t p15{};
    p15.magic = SC_PKCS15_CARD_MAGIC;
    p15.internal = &state;
    const Decoder decode = kDecoders[data[0] % 5];
    const u8* buf = data + 1;
    size_t len = size - 1;
    for (int i = 0; i < 1000; ++i) {
        sc_pkcs15_object_t obj{};
        const size_t before = len;
        if (decode(&p15, &obj, &buf, &len) != SC_SUCCESS) break;
        if (len >= before) __builtin_trap();  // every entry must consume bytes
    }
    return 0;
}
