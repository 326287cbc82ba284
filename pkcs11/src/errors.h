// Card library codes as PKCS #11 return values: one table.
#pragma once

#include "cryptoki.h"

namespace vxp11 {

// The return value for a failed card library call.
CK_RV ckrFromCard(int code);
// True when the code says the card (or its reader) went away: the token is gone.
bool cardGone(int code);

}  // namespace vxp11
