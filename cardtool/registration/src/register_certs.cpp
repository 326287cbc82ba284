/*
 * Registers a card's certificates one after another through registerCert, with one token name and
 * one RegistryCache shared by the calls, and a certificate that fails is counted without stopping
 * the ones after it.
 */
#include <cstdio>

#include "registration/container_name.h"
#include "registration/register_certs.h"

namespace vaultix::registration {

RegistrationResult registerCerts(const CardFacts& card) {
    RegistryCache cache;
    const std::string name = tokenName(card);
    RegistrationResult result;
    // The count starts from what could not be read: 1 unreadable item and 2 failed registrations
    // give "3 error(s)".
    result.errors = card.unreadable;
    for (const CertFacts& cert : card.certificates) {
        const LONG rc =
            registerCert(cert.der.data(), static_cast<DWORD>(cert.der.size()), card.serial.c_str(),
                         cert.authority, name.c_str(), cert.id.data(), cert.id.size(), cache);
        if (rc != 0) ++result.errors;
    }
    char line[64] = {};
    std::snprintf(line, sizeof line, "Certificate registration done, %d error(s)", result.errors);
    result.closingLine = line;
    return result;
}

}  // namespace vaultix::registration
