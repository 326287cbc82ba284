// The end of the check: certificates that cannot be read, and more certificates than the
// minidriver serves. Neither can be removed; both are counted.
#include "cardlib/errors.h"
#include "cardtool/check_fix.h"
#include "card_objects.h"
#include "check_objects.h"
#include "minidriver_limits.h"

namespace cardtool {
namespace {

std::string limitWarning(int count, const char* what, int limit) {
    return "* Warning: the card holds " + std::to_string(count) + " " + what +
           "; Windows can use only the first " + std::to_string(limit) + ".\n";
}

}  // namespace

void CheckFix::checkCertificates() {
    const CardObjects certs = cardObjects(p15card_, SC_PKCS15_TYPE_CERT_X509);
    if (certs.code < 0) {
        showError(CheckShow::Log, "listing the certificates", certs.code);
        ++state_.remaining;
        return;
    }
    for (const sc_pkcs15_object_t* obj : certs.objects) {
        // An entry naming no file of its own has been reported with the unused files.
        if (entryNamesNoDataFile(p15card_, obj)) continue;
        const int r = certificateReadCode(p15card_, obj);
        if (r == 0) continue;
        countProblem(std::string("* Error: the certificate \"") + obj->label +
                     "\" couldn't be read (err = " + std::to_string(r) + ").\n");
    }
    for (const CertificateLimit& l : certificateLimits(certs.objects)) {
        if (l.count <= l.limit) continue;
        countProblem(limitWarning(l.count, l.what, l.limit));
    }
}

}  // namespace cardtool
