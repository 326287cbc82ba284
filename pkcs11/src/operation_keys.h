// What C_SignInit and C_DecryptInit check alike: the key, the mechanism and its parameters.
#pragma once

#include "call.h"

namespace vxp11 {

// The private key the handle names, for the use (CKF_SIGN or CKF_DECRYPT), with the mechanism
// set up in state. CKR_OK, or the code that names what is wrong.
CK_RV startOperation(SessionCall& call, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key,
                     CK_FLAGS use, CryptoState& state);
// The key of a running operation (the token keeps its objects for the insertion).
const Object& operationKey(const SessionCall& call, const CryptoState& state);
size_t modulusBytes(const Object& key);

}  // namespace vxp11
