/*
 * Finds a certificate on the session's card by its id and returns its raw bytes. Each of the two
 * steps, finding and reading, ends the call on failure with a code and a matching error text.
 */
#include "cardtool/cert_read.h"

#include "cardlib/errors.h"
#include "cardlib/pkcs15.h"
#include "cardtool/card_session.h"
#include "cardtool/error_texts.h"

namespace cardtool {

CertRead readCertificate(CardSession& session, const sc_pkcs15_id_t& id) {
    CertRead result;
    sc_pkcs15_card_t* p15card = session.p15card();
    sc_pkcs15_object_t* obj = nullptr;
    result.code = p15card ? sc_pkcs15_find_cert_by_id(p15card, &id, &obj) : SC_ERROR_CARD_REMOVED;
    if (result.code != 0 || !obj || !obj->data) {
        // A lookup that reports 0 but yields no usable object still needs an error code, or the
        // caller would take it for success.
        if (result.code == 0) result.code = SC_ERROR_OBJECT_NOT_FOUND;
        result.output.show(Show::Replace,
                           mainWindowErrorText("finding the certificate", result.code));
        return result;
    }
    sc_pkcs15_cert_t* cert = nullptr;
    result.code = sc_pkcs15_read_certificate(
        p15card, static_cast<const sc_pkcs15_cert_info_t*>(obj->data), &cert);
    if (result.code != 0 || !cert) {
        if (result.code == 0) result.code = SC_ERROR_INTERNAL;
        result.output.show(Show::Replace,
                           mainWindowErrorText("reading the certificate", result.code));
        return result;
    }
    result.der.assign(cert->data, cert->data + cert->data_len);
    // Freed only now, since der is filled from the certificate's own buffer.
    sc_pkcs15_free_certificate(cert);
    return result;
}

}  // namespace cardtool
