// PIN lengths as the card's PIN object states them: a value of the wrong length is refused
// before the card sees it, so no try is spent on it.
#pragma once

#include "cardlib/pkcs15.h"
#include "cryptoki.h"

namespace vxp11 {

const sc_pkcs15_pin_info_t* pinInfo(const sc_pkcs15_object_t* pin);
CK_ULONG pinMinLength(const sc_pkcs15_object_t* pin);
CK_ULONG pinMaxLength(const sc_pkcs15_object_t* pin);
bool pinLengthFits(const sc_pkcs15_object_t* pin, CK_ULONG length);

}  // namespace vxp11
