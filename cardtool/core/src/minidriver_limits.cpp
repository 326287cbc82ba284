// The card's certificates against what the minidriver serves.
#include "minidriver_limits.h"

#include "card_objects.h"

namespace cardtool {

std::string minidriverLimitWarning(sc_pkcs15_card_t* p15card) {
    int users = 0, authorities = 0;
    for (const sc_pkcs15_object_t* obj : cardObjects(p15card, SC_PKCS15_TYPE_CERT_X509).objects)
        ++(static_cast<const sc_pkcs15_cert_info_t*>(obj->data)->authority ? authorities : users);
    std::string out;
    if (users > kMaxUserCertificates)
        out += "Warning: the card holds " + std::to_string(users) +
               " user certificates and Windows serves only the first " +
               std::to_string(kMaxUserCertificates) +
               " as containers: Windows will not see the key past them (other applications "
               "may).\n";
    if (authorities > kMaxCaCertificates)
        out += "Warning: the card holds " + std::to_string(authorities) +
               " CA certificates and Windows uses only the first " +
               std::to_string(kMaxCaCertificates) +
               ": Windows will not see the CA certificates past them (other applications "
               "may).\n";
    return out;
}

}  // namespace cardtool
