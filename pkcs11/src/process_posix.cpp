#include <pthread.h>
#include <unistd.h>

#include "process.h"

namespace vxp11 {

uint64_t currentProcessId() {
    return static_cast<uint64_t>(::getpid());
}

bool prepareProcess() {
    return true;  // the dynamic linker found everything when it loaded the module
}

void atFork(void (*prepare)(), void (*parent)(), void (*child)()) {
    pthread_atfork(prepare, parent, child);
}

}  // namespace vxp11
