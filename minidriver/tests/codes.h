// Status codes as the DWORDs the minidriver returns.
#pragma once

#include "cardmod.h"

namespace romini_test {

constexpr DWORD kOk = 0;
// The casts turn the SCARD codes, which may be signed, into the unsigned type the functions
// return, so that comparisons are between equal types.
constexpr DWORD kInvalidParameter = (DWORD)SCARD_E_INVALID_PARAMETER;
constexpr DWORD kInvalidHandle = (DWORD)SCARD_E_INVALID_HANDLE;
constexpr DWORD kInsufficientBuffer = (DWORD)SCARD_E_INSUFFICIENT_BUFFER;
constexpr DWORD kUnknownCard = (DWORD)SCARD_E_UNKNOWN_CARD;
constexpr DWORD kUnexpected = (DWORD)SCARD_E_UNEXPECTED;
constexpr DWORD kUnsupported = (DWORD)SCARD_E_UNSUPPORTED_FEATURE;
constexpr DWORD kFileNotFound = (DWORD)SCARD_E_FILE_NOT_FOUND;
constexpr DWORD kNoKeyContainer = (DWORD)SCARD_E_NO_KEY_CONTAINER;
constexpr DWORD kNoMemory = (DWORD)SCARD_E_NO_MEMORY;
constexpr DWORD kWrongChv = (DWORD)SCARD_W_WRONG_CHV;
constexpr DWORD kChvBlocked = (DWORD)SCARD_W_CHV_BLOCKED;
constexpr DWORD kRevisionMismatch = ERROR_REVISION_MISMATCH;
// Converting -1 to an unsigned type gives the largest DWORD, so this value differs from a count of
// zero.
constexpr DWORD kNoAttempts = (DWORD)-1;

}  // namespace romini_test
