/*
 * Identifies the process by its Windows ID, widened to 64 bits.
 */
#include <windows.h>

#include "module.h"

namespace vxp11 {

uint64_t currentProcessId() {
    return GetCurrentProcessId();
}

}  // namespace vxp11
