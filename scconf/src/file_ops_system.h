// The two steps of a safe file write that stdio lacks and each system names differently.
#pragma once

#include <cstdio>

namespace scconf_detail {

// Flushes the file's written data to the disk: 0 or an errno value.
int sync_to_disk(FILE* file);

// Replaces the file `to` by `from` in one step, also when `to` exists: 0 or an errno value.
int replace_file(const char* from, const char* to);

}  // namespace scconf_detail
