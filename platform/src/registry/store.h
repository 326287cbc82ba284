// The registry file on disk: where it is, reading it, and changing it safely.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "registry/reg_file_model.h"

namespace platform::reg {

// $VAULTIX_REGISTRY, or $HOME/.vaultix/registry.reg.
std::string registry_path();

// The registry as last saved; a missing file is an empty registry. modified (optional) receives
// the file's modification time. ERROR_REGISTRY_CORRUPT for a damaged file. The tree is shared
// and never changes: while the file stays the one last read or written by this process, calls
// get the same tree without reading the file again (one stat).
LONG snapshot(std::shared_ptr<const Tree>& tree, FILETIME* modified = nullptr);

// A change to the registry: ERROR_SUCCESS to keep it (changed says whether there is anything
// to save) or an error code to drop it.
using Change = std::function<LONG(Tree& tree, bool& changed)>;

// Applies change to the newest registry and saves the result, holding an exclusive lock on
// "<path>.lock" throughout so concurrent writers in any process take turns. The file is
// replaced by rename, so readers and a writer killed midway never leave a partial file. A
// damaged file is never overwritten (ERROR_REGISTRY_CORRUPT). Returns change's result or the
// error of reading or writing the file.
LONG update(const Change& change);

}  // namespace platform::reg
