// Where the current user's system stores live: HKEY_CURRENT_USER
// "Software\Microsoft\SystemCertificates\<name>\Certificates", one key per certificate named by
// its thumbprint, holding the "Blob" of crypt/store_element.h.
#pragma once

#include <string>
#include <vector>

#include "crypt/store_element.h"

namespace vaultix::crypt {

// Whether a name can name a system store: not empty, no backslash.
bool isSystemStoreName(const std::string& name);

// The certificates of the store (creating its key when missing), in key order; a blob that
// cannot be read or parsed is skipped, as Windows skips it. Returns a Win32 code.
LONG loadSystemStore(const std::string& name, std::vector<StoreElement>& out);

// Writes one certificate with its properties and its SHA-1 hash property (its key created when
// missing). A Win32 code.
LONG saveSystemStoreElement(const std::string& name, const Bytes& der,
                            const Properties& properties);

}  // namespace vaultix::crypt
