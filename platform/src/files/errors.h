// The one translation from POSIX errno values to Win32 error codes.
#pragma once

#include <string>

#include "platform/win32_types.h"

namespace platform {

// The Win32 code for err; fallback when the table has no entry for it.
DWORD win32_error_from_errno(int err, DWORD fallback);

// As above for a failure on path: ENOENT becomes ERROR_PATH_NOT_FOUND when the folder that
// should hold path is missing too, ERROR_FILE_NOT_FOUND otherwise (the Windows distinction).
DWORD win32_error_for_path(int err, const std::string& posix_path, DWORD fallback);

}  // namespace platform
