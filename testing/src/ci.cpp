/*
 * Only the exact text "true" counts: unset, "1" or "TRUE" give false.
 */
#include "testing/ci.h"

#include <cstdlib>
#include <cstring>

namespace vxtest {

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace vxtest
