// The import's own result codes, beside the library's and the file loaders' codes.
#pragma once

namespace cardtool {

inline constexpr int kCertAlreadyOnCard = -19007;  // the user certificate (or its key) is there
inline constexpr int kNoProfile = -20001;          // the card-init library found no profile
inline constexpr int kCaAlreadyOnCard = -2301;     // a certificate with the CA's subject is there
inline constexpr int kCaIssuedNothing = -2302;     // the CA issued no certificate on the card
inline constexpr int kKeyMismatch = -1503;         // no key on the card matches the certificate

}  // namespace cardtool
