// The PKCS #11 entry points, exported under their own names (C linkage through the header).
#pragma once

#include "cryptoki.h"

namespace vxp11 {

// The module's function list (C_GetFunctionList's), for the interfaces that hold it.
CK_FUNCTION_LIST* functionList();

}  // namespace vxp11
