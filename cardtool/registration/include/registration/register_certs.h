// Registration of a card's certificates in the current user's stores: user certificates into
// "MY" with the key-provider property naming "TavroCSP" and the key's container, CA certificates
// into "ROOT" (self-signed) or "CA", and every user key in the provider's registry area.
// Registration never removes anything; running it again changes nothing.
#pragma once

#include <string>

#include "platform/win32.h"
#include "registration/card_facts.h"
#include "registration/registry_cache.h"

namespace vaultix::registration {

constexpr char kProviderName[] = "TavroCSP";
constexpr DWORD kProviderType = 1;

// Registers one certificate; 0, a Windows error code or an NTE code. A certificate already in
// its store counts as registered, as does a key already recorded under its container.
LONG registerCert(const BYTE* der, DWORD length, const char* serial, bool isCA,
                  const char* tokenName, const BYTE* id, size_t idLength, RegistryCache& cache);

struct RegistrationResult {
    int errors = 0;
    std::string closingLine;  // "Certificate registration done, %d error(s)"
};

// Registers every certificate of the card with one registry cache; each non-zero result of
// registerCert, and each certificate the card lists but could not be read, counts as one error.
RegistrationResult registerCerts(const CardFacts& card);

}  // namespace vaultix::registration
