/*
 * Identifies the process by getpid(), which differs in a forked child.
 */
#include <unistd.h>

#include "module.h"

namespace vxp11 {

uint64_t currentProcessId() {
    return static_cast<uint64_t>(::getpid());
}

}  // namespace vxp11
