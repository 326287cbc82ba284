#pragma once

#include "conf_path.h"
#include "platform/win32.h"

namespace pathsetup {

// Records <dir>\opensc.conf in HKEY_LOCAL_MACHINE\SOFTWARE\TavroVaultix\OpenSC, value
// ConfigFile (REG_SZ), creating the key when missing. Returns 0 or the registry error code,
// printed.
LONG update_registry(const InstallDir& dir);

}  // namespace pathsetup
