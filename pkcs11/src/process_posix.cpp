#include <unistd.h>

#include "process.h"

namespace vxp11 {

uint64_t currentProcessId() {
    return static_cast<uint64_t>(::getpid());
}

bool prepareProcess() {
    return true;  // the dynamic linker found everything when it loaded the module
}

}  // namespace vxp11
