#pragma once

#include "conf_path.h"

namespace pathsetup {

// Sets profile_dir of the section "app default" in <dir>\opensc.conf to the directory and
// writes the file back. Returns 0; 1 when the file cannot be loaded or parsed (or the path is
// refused); or the system error number when it cannot be written. Prints what went wrong.
int update_conf_file(const InstallDir& dir);

}  // namespace pathsetup
