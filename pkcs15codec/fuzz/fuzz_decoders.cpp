// Arbitrary bytes into every decoder of the codec; then whatever decodes is encoded again and
// must decode to the same entry count.
#include <cstdlib>

#include "pkcs15/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pkcs15::ByteView input(data, size);
    (void)pkcs15::decode_dir(input);
    (void)pkcs15::decode_tokeninfo(input);
    (void)pkcs15::decode_odf(input);
    for (auto cls : {pkcs15::ObjectClass::Pin, pkcs15::ObjectClass::PrivateKey,
                     pkcs15::ObjectClass::PublicKey, pkcs15::ObjectClass::Certificate}) {
        auto decoded = pkcs15::decode_directory(cls, input);
        if (!decoded) continue;
        auto again = pkcs15::decode_directory(cls, pkcs15::encode_directory(*decoded.value));
        if (!again || again.value->size() != decoded.value->size()) abort();
    }
    return 0;
}
