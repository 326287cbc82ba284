// Result codes of the key and certificate file loaders, beside cardlib's negative codes, and
// their short texts.
#pragma once

#include <cstddef>

#include "cardlib/errors.h"

namespace keyfiles {

inline constexpr int kFileNotOpened = -19001;   // the file cannot be opened or read
inline constexpr int kNotDecoded = -19002;      // not PKCS#12 / wrong password / not a certificate
inline constexpr int kNoPrivateKey = -19003;    // the PKCS#12 file holds no private key
inline constexpr int kNoUserCert = -19004;      // the PKCS#12 file holds no user certificate
inline constexpr int kNotRsa = -19005;          // the PKCS#12 key is not an RSA key
inline constexpr int kNoMemoryStream = -19006;  // no memory stream for DER bytes
inline constexpr int kCertTooLarge = -19008;    // a certificate's DER exceeds kMaxCertificateDer
inline constexpr int kOutOfMemory = SC_ERROR_OUT_OF_MEMORY;  // cardlib's code, reused

// The largest certificate DER the loaders accept: half of the largest file the card makes,
// and far above real certificates (a few kilobytes).
inline constexpr size_t kMaxCertificateDer = 16384;

// The largest key or certificate file read: files are read whole before decoding.
inline constexpr size_t kMaxFileSize = 1024 * 1024;

// A short text for one of the loaders' own codes ("File cannot be opened"), as sc_strerror
// gives one for the library's; null for any other code. kCertTooLarge has none: every window
// that can meet it words it in full.
const char* codeText(int code);

}  // namespace keyfiles
