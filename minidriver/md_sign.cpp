// Signing and decryption entry points; filled in by the next step of the work.
#include "md_entry.h"

DWORD WINAPI CardSignData(PCARD_DATA, PCARD_SIGNING_INFO) {
    return RefuseFeature("CardSignData()");
}

DWORD WINAPI CardRSADecrypt(PCARD_DATA, PCARD_RSA_DECRYPT_INFO) {
    return RefuseFeature("CardRSADecrypt()");
}
