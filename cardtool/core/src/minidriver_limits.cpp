// The card's certificates against what the minidriver serves.
#include "minidriver_limits.h"

#include "card_objects.h"

namespace cardtool {

// Sorts the card's X.509 certificates into user and CA counts by their authority flag, and words a
// warning for a count above what Windows serves.
std::vector<CertificateLimit> certificateLimits(const std::vector<sc_pkcs15_object_t*>& certs) {
    std::vector<CertificateLimit> limits = {
        {"user certificates", kMaxUserCertificates, "serves", " as containers", "the key"},
        {"CA certificates", kMaxCaCertificates, "uses", "", "the CA certificates"},
    };
    // The index follows the order of the initialiser above: 0 for user, 1 for CA certificates.
    for (const sc_pkcs15_object_t* obj : certs)
        ++limits[static_cast<const sc_pkcs15_cert_info_t*>(obj->data)->authority ? 1 : 0].count;
    return limits;
}

// A count equal to its limit gives no warning; the result is empty when both fit and two lines
// when both are exceeded.
std::string minidriverLimitWarning(sc_pkcs15_card_t* p15card) {
    std::string out;
    for (const CertificateLimit& l :
         certificateLimits(cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509).objects))
        if (l.count > l.limit)
            out += "Warning: the card holds " + std::to_string(l.count) + " " + l.what +
                   " and Windows " + l.serves + " only the first " + std::to_string(l.limit) +
                   l.as + ": Windows will not see " + l.unseen +
                   " past them (other applications may).\n";
    return out;
}

}  // namespace cardtool
