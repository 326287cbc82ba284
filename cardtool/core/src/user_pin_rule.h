// Which PIN object is the user PIN: neither an unblocking PIN nor an SO PIN.
#pragma once

#include "cardlib/pkcs15.h"

namespace cardtool {

inline bool isUserPin(const sc_pkcs15_object_t* obj) {
    const auto* info = obj ? static_cast<const sc_pkcs15_pin_info_t*>(obj->data) : nullptr;
    return info && !(info->flags & (SC_PKCS15_PIN_FLAG_UNBLOCKING_PIN | SC_PKCS15_PIN_FLAG_SO_PIN));
}

}  // namespace cardtool
