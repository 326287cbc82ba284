// CRYPT_KEY_PROV_INFO in two forms: the self-relative form the stores keep and persist (32-bit
// offsets instead of pointers, the same on every build) and the caller's form (a struct whose
// pointers lead into the same buffer).
#pragma once

#include <optional>

#include "crypt/der.h"
#include "platform/win32_crypt.h"

namespace vaultix::crypt {

// The persisted form of `info`: seven DWORDs (offset of the container name, offset of the
// provider name, provider type, flags, parameter count, offset of the parameters, key type
// (dwKeySpec)), then the parameters (four DWORDs each: number, offset of the data, its size,
// flags), then the two names in UTF-16LE with their terminators, then the parameters' data.
// All numbers little-endian; offsets count from the start; an absent name has offset 0.
Bytes serializeKeyProvInfo(const CRYPT_KEY_PROV_INFO& info);

// The caller's form of a persisted one, with pointers for the place the bytes will be copied to
// (placedAt; null when only the size is wanted); nullopt when the bytes are not a well-formed one
// (an offset or size out of range, a name without its terminator).
std::optional<Bytes> expandKeyProvInfo(const Bytes& persisted, BYTE* placedAt);

}  // namespace vaultix::crypt
