// PINs and deciphered blocks held by the module: the house's one wiped buffer.
#pragma once

#include "secret/secret.h"

namespace vxp11 {

using SecretBytes = platform::Secret;

}  // namespace vxp11
