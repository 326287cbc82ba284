// HKEY handles: the predefined hive roots, and keys opened by RegOpenKey*/RegCreateKey*.
#pragma once

#include "platform/win32_registry.h"
#include "registry/reg_file_model.h"

namespace platform::reg {

// What an opened handle stands for: a key's place and the rights it was opened with.
struct OpenKey {
    KeyPath path;
    REGSAM access = KEY_ALL_ACCESS;
};

bool is_predefined(HKEY key);

// The key a handle names; a predefined root stands for its hive with every right.
// ERROR_INVALID_HANDLE for a handle that is neither predefined nor open.
LONG resolve(HKEY key, OpenKey& out);

// A new handle for key.
HKEY open_handle(const OpenKey& key);

// Frees an opened handle (a predefined one needs no freeing); ERROR_INVALID_HANDLE for others.
LONG close_handle(HKEY key);

}  // namespace platform::reg
