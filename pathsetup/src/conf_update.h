#pragma once

#include "conf_path.h"

namespace pathsetup {

// Sets profile_dir of the section "app default" in <dir>\opensc.conf to the directory and
// writes the file back. Returns 0; 1 when the file cannot be loaded or parsed, when it is not
// empty but nothing of it could be read (writing back would empty it), or when the path is
// refused; or the system error number when it cannot be written. Prints what went wrong.
int update_conf_file(const InstallDir& dir);

}  // namespace pathsetup
