// The end of the check: certificates that cannot be read, and more certificates than the
// minidriver serves. Neither can be removed; both are counted.
#include "cardlib/errors.h"
#include "cardtool/cert_summary.h"
#include "cardtool/check_fix.h"
#include "card_objects.h"
#include "check_objects.h"
#include "check_tables.h"

namespace cardtool {
namespace {

// 0 when the certificate's file holds a whole X.509 certificate, else the failing step's code.
int readCertificate(sc_pkcs15_card_t* p15, const sc_pkcs15_object_t* obj) {
    sc_pkcs15_cert_t* cert = nullptr;
    int r = sc_pkcs15_read_certificate(p15, static_cast<const sc_pkcs15_cert_info_t*>(obj->data),
                                       &cert);
    if (r < 0) return r;
    if (!cert) return SC_ERROR_INTERNAL;
    CertSummary summary{};
    r = certSummary(cert->data, cert->data_len, &summary);
    sc_pkcs15_free_certificate(cert);
    return r;
}

std::string limitWarning(int count, const char* what, int limit) {
    return "* Warning: the card holds " + std::to_string(count) + " " + what +
           "; Windows can use only the first " + std::to_string(limit) + ".\n";
}

}  // namespace

void CheckFix::checkCertificates() {
    const CardObjects certs = cardObjects(p15card_, SC_PKCS15_TYPE_CERT_X509);
    if (certs.code < 0) {
        showError(kCheckToStatus, "listing the certificates", certs.code);
        ++state_.remaining;
        return;
    }
    int users = 0, authorities = 0;
    for (const sc_pkcs15_object_t* obj : certs.objects) {
        const auto* info = static_cast<const sc_pkcs15_cert_info_t*>(obj->data);
        ++(info->authority ? authorities : users);
        // An entry naming no file of its own has been reported with the unused files.
        if (entryNamesNoDataFile(p15card_, obj)) continue;
        const int r = readCertificate(p15card_, obj);
        if (r == 0) continue;
        problem_ = std::string("* Error: the certificate \"") + obj->label +
                   "\" couldn't be read (err = " + std::to_string(r) + ").\n";
        status_ += problem_;
        ++state_.remaining;
    }
    const struct {
        int count;
        const char* what;
        int limit;
    } limits[] = {{users, "user certificates", kMaxUserCertificates},
                  {authorities, "CA certificates", kMaxCaCertificates}};
    for (const auto& l : limits) {
        if (l.count <= l.limit) continue;
        problem_ = limitWarning(l.count, l.what, l.limit);
        status_ += problem_;
        ++state_.remaining;
    }
}

}  // namespace cardtool
