// Reading one certificate of the bound card (the main window's showCert before the details).
#pragma once

#include <vector>

#include "cardlib/types.h"
#include "cardtool/output.h"

namespace cardtool {

class CardSession;

struct CertRead {
    int code = 0;         // 0, or the failing call's code
    std::vector<u8> der;  // the certificate's DER bytes on success
    Output output;        // "finding the certificate" / "reading the certificate" errors
};

// sc_pkcs15_find_cert_by_id, then sc_pkcs15_read_certificate. No binding: -1105.
CertRead readCertificate(CardSession& session, const sc_pkcs15_id_t& id);

}  // namespace cardtool
