// What differs by system for the module's process: its ID (a child after fork() has another),
// and the libraries the module loads itself before first use.
#pragma once

#include <cstdint>

namespace vxp11 {

uint64_t currentProcessId();
// Windows: keeps the module loaded for the life of the process and loads OpenSSL's library by
// full path (the installation folder the registry names, else the module's own folder), never
// from the current folder or PATH. Elsewhere nothing to do. False when it cannot.
bool prepareProcess();
// POSIX: runs the handlers around fork() (pthread_atfork), once per process; Windows: nothing.
void atFork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace vxp11
