// A card certificate's subject and issuer as DER bytes, for the chain walk of the deletion.
#pragma once

#include <vector>

#include "cardlib/pkcs15.h"

namespace cardtool {

struct CertNames {
    int code = 0;  // the read's code; -1401 when the bytes are no certificate
    std::vector<u8> subject;
    std::vector<u8> issuer;
    // Subject and issuer of equal length and equal bytes.
    bool selfSigned() const { return code == 0 && subject == issuer; }
};

// Reads the certificate object (sc_pkcs15_read_certificate) and takes its two names.
CertNames readCertNames(sc_pkcs15_card_t* p15card, const sc_pkcs15_object_t* certObject);

}  // namespace cardtool
