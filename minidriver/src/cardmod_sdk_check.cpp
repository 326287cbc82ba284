// Compile-only check of the Windows builds: our CARD_DATA has the layout of the Windows SDK's
// own declaration (mingw-w64's <cardmod.h>), field by field, for every field that declares.
#include <windows.h>
#include <cardmod.h>

// The SDK makes this enumerator a macro; ours is an enumerator of CARD_FILE_ACCESS_CONDITION.
#undef InvalidAc

// Ours by its path in this folder: on the include path it would hide the SDK's of the same name.
#define VX_CARDMOD_NAMESPACE vx
#include "../include/cardmod.h"

#define VX_SAME_OFFSET(field)                                                     \
    static_assert(offsetof(::CARD_DATA, field) == offsetof(vx::CARD_DATA, field), \
                  "CARD_DATA." #field " is not where the SDK has it")

VX_SAME_OFFSET(dwVersion);
VX_SAME_OFFSET(pbAtr);
VX_SAME_OFFSET(cbAtr);
VX_SAME_OFFSET(pwszCardName);
VX_SAME_OFFSET(pfnCspAlloc);
VX_SAME_OFFSET(pfnCspReAlloc);
VX_SAME_OFFSET(pfnCspFree);
VX_SAME_OFFSET(pfnCspCacheAddFile);
VX_SAME_OFFSET(pfnCspCacheLookupFile);
VX_SAME_OFFSET(pfnCspCacheDeleteFile);
VX_SAME_OFFSET(pvCacheContext);
VX_SAME_OFFSET(pfnCspPadData);
VX_SAME_OFFSET(hSCardCtx);
VX_SAME_OFFSET(hScard);
VX_SAME_OFFSET(pvVendorSpecific);
VX_SAME_OFFSET(pfnCardDeleteContext);
VX_SAME_OFFSET(pfnCardQueryCapabilities);
VX_SAME_OFFSET(pfnCardDeleteContainer);
VX_SAME_OFFSET(pfnCardCreateContainer);
VX_SAME_OFFSET(pfnCardGetContainerInfo);
VX_SAME_OFFSET(pfnCardAuthenticatePin);
VX_SAME_OFFSET(pfnCardGetChallenge);
VX_SAME_OFFSET(pfnCardAuthenticateChallenge);
VX_SAME_OFFSET(pfnCardUnblockPin);
VX_SAME_OFFSET(pfnCardChangeAuthenticator);
VX_SAME_OFFSET(pfnCardDeauthenticate);
VX_SAME_OFFSET(pfnCardCreateDirectory);
VX_SAME_OFFSET(pfnCardDeleteDirectory);
VX_SAME_OFFSET(pvUnused3);
VX_SAME_OFFSET(pvUnused4);
VX_SAME_OFFSET(pfnCardCreateFile);
VX_SAME_OFFSET(pfnCardReadFile);
VX_SAME_OFFSET(pfnCardWriteFile);
VX_SAME_OFFSET(pfnCardDeleteFile);
VX_SAME_OFFSET(pfnCardEnumFiles);
VX_SAME_OFFSET(pfnCardGetFileInfo);
VX_SAME_OFFSET(pfnCardQueryFreeSpace);
VX_SAME_OFFSET(pfnCardQueryKeySizes);
VX_SAME_OFFSET(pfnCardSignData);
VX_SAME_OFFSET(pfnCardRSADecrypt);
VX_SAME_OFFSET(pfnCardConstructDHAgreement);
VX_SAME_OFFSET(pfnCardDeriveKey);
VX_SAME_OFFSET(pfnCardDestroyDHAgreement);
VX_SAME_OFFSET(pfnCspGetDHAgreement);
// The mingw-w64 declaration ends with the version 5 fields.
