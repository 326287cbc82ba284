// Result codes of the key and certificate file loaders, beside cardlib's negative codes, and
// their short texts.
#pragma once

#include <cstddef>

#include "cardlib/errors.h"
#include "cardtool/codes.h"

namespace keyfiles {

// The loaders' codes, from the tool's registry.
using cardtool::kCertTooLarge;
using cardtool::kFileNotOpened;
using cardtool::kNoMemoryStream;
using cardtool::kNoPrivateKey;
using cardtool::kNotDecoded;
using cardtool::kNotRsa;
using cardtool::kNoUserCert;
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
