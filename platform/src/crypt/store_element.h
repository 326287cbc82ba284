// One certificate as a system store persists it: the registry value "Blob" of the certificate's
// key. The blob is a row of elements, each three little-endian DWORDs (property number, 1, size
// of the data) and the data: first the properties in ascending order, then the certificate's DER
// under the number 32 (CERT_CERT_PROP_ID), the layout Windows uses for its own system stores.
#pragma once

#include <optional>
#include <string>

#include "crypt/cert_context.h"
#include "crypt/cert_data.h"

namespace vaultix::crypt {

constexpr DWORD kCertElementId = 32;

struct StoreElement {
    Bytes der;
    Properties properties;
};

Bytes serializeElement(const Bytes& der, const Properties& properties);

// nullopt for a blob that is not a row of whole elements or has no certificate element; elements
// after the certificate are ignored.
std::optional<StoreElement> parseElement(const Bytes& blob);

// The SHA-1 of the DER in upper-case hex: the name of the certificate's registry key.
std::string thumbprintHex(const Bytes& der);
Bytes sha1Of(const Bytes& der);

}  // namespace vaultix::crypt
