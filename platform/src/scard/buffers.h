// WinSCard out-parameters of variable size (reader lists, reader names, ATRs) and the blocks
// SCARD_AUTOALLOCATE hands out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::scard {

// What deliver() would answer, without writing anything: success when *length is
// SCARD_AUTOALLOCATE or dest is null (a size query) or the buffer holds size bytes;
// SCARD_E_INSUFFICIENT_BUFFER when it is short; SCARD_E_INVALID_PARAMETER for a null length,
// or SCARD_AUTOALLOCATE with nowhere to put the block pointer.
LONG room_for(DWORD size, const void* dest, const DWORD* length);

// Writes size bytes of data the WinSCard way: into dest; or, when *length is
// SCARD_AUTOALLOCATE, into a new block whose address goes to *(BYTE**)dest, freed with
// SCardFreeMemory; or nowhere when dest is null. *length receives size, also when the buffer
// is short.
LONG deliver(const void* data, DWORD size, void* dest, DWORD* length);

// The names of a multi-string (each terminated, an empty one ending the list) of length bytes,
// as the resource manager hands out reader lists; never reads past length.
std::vector<std::string> multi_string_names(const char* block, size_t length);

}  // namespace platform::scard
