/*
 * Maps kSignatureKey to "SIG" and every other value to "KEYEX".
 */
#include "registration/key_record.h"

namespace vaultix::registration {

const char* keySubkeyName(uint32_t keySpec) {
    return keySpec == kSignatureKey ? "SIG" : "KEYEX";
}

}  // namespace vaultix::registration
