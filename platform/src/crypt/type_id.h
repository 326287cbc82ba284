// CryptoAPI names its struct types and store providers either by a small number cast to LPCSTR
// or by a string; this compares such a name against one known type.
#pragma once

#include <cstdint>

#include "platform/win32_types.h"

namespace vaultix::crypt {

struct TypeId {
    uintptr_t number;  // 0 when the type has no numeric name
    const char* text;  // null when the type has no string name
};

bool matchesTypeId(LPCSTR name, const TypeId& id);

}  // namespace vaultix::crypt
