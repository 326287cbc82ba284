// What CertAddCertificateContextToStore does for each add disposition.
#pragma once

#include <optional>

#include "crypt/cert_data.h"

namespace vaultix::crypt {

enum class AddAction {
    Add,          // append a new store context
    Replace,      // a new store context takes the matching one's place
    UseExisting,  // keep the matching context and hand that one back
    Refuse,       // fail with CRYPT_E_EXISTS
};

// The action for adding `incoming` when `existing` is the matching certificate already in the
// store (null when there is none); nullopt for a disposition that does not exist.
std::optional<AddAction> addAction(DWORD disposition, const CertData* existing,
                                   const CertData& incoming);

// Whether a disposition looks for a matching certificate at all (ADD_ALWAYS does not).
bool dispositionMatches(DWORD disposition);

// Whether a replacing disposition keeps the replaced certificate's properties (the
// INHERIT_PROPERTIES forms), those of the incoming one taking precedence.
bool inheritsProperties(DWORD disposition);

}  // namespace vaultix::crypt
