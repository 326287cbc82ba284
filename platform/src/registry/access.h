// The steps every registry call shares: naming a key below a handle, checking the handle's
// rights, and reaching the key in the current registry.
#pragma once

#include <functional>

#include "registry/handles.h"

namespace platform::reg {

// base extended by subkey ("A\B", a closing backslash allowed; null or "" adds nothing).
// ERROR_INVALID_PARAMETER for an empty or over-long name inside it or a path too deep.
LONG append_subkey(const KeyPath& base, LPCSTR subkey, KeyPath& out);

using KeyReader = std::function<LONG(const Key& key, const FILETIME& modified)>;
using KeyWriter = std::function<LONG(Tree& tree, Key& key, bool& changed)>;

// Runs read on the key hkey names, after checking the handle holds the rights in needed
// (ERROR_ACCESS_DENIED) and that the key still exists (ERROR_KEY_DELETED).
LONG read_key(HKEY hkey, REGSAM needed, const KeyReader& read);

// As read_key, for a change that is saved when write reports one.
LONG write_key(HKEY hkey, REGSAM needed, const KeyWriter& write);

}  // namespace platform::reg
