// PKCS #7 encodings of certificate collections.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "crypt/cert_data.h"

namespace vaultix::crypt {

// A degenerate SignedData (version 1, no digest algorithms, content type data without content,
// the certificates in order, no signer infos), DER; nullopt when OpenSSL fails.
std::optional<Bytes> degenerateSignedData(
    const std::vector<std::shared_ptr<const CertData>>& certificates);

}  // namespace vaultix::crypt
