// POSIX times as Windows FILETIMEs.
#pragma once

#include <stdint.h>

#include "platform/win32_types.h"

namespace platform {

// 100-ns intervals since 1601-01-01 UTC; times before that give zero.
FILETIME filetime_from_unix(int64_t seconds, uint32_t nanoseconds);

}  // namespace platform
