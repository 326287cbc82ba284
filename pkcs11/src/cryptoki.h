// The PKCS #11 v2.40 declarations the module implements: the general header Debian's
// libp11-kit-dev ships, copied into the build tree by CMake. On Windows it packs every
// structure to 1 byte and marks the entry points dllexport, as Windows clients expect.
#pragma once

#ifdef _WIN32
#define CRYPTOKI_EXPORTS
#endif
#include <p11-kit/pkcs11.h>

// PKCS #11 v3.0 interface discovery, which a v2.40 header lacks: a v3.0 client asks the module
// for its interfaces by name and version before it looks for C_GetFunctionList. Declared as the
// v3.0 standard declares them, packed as the header packs its structures.
#ifndef CKF_INTERFACE_FORK_SAFE
#ifdef _WIN32
#pragma pack(push, 1)
#endif
extern "C" {
typedef struct CK_INTERFACE {
    CK_CHAR* pInterfaceName;
    CK_VOID_PTR pFunctionList;  // begins with the interface's CK_VERSION
    CK_FLAGS flags;
} CK_INTERFACE;
typedef CK_INTERFACE* CK_INTERFACE_PTR;
typedef CK_INTERFACE_PTR* CK_INTERFACE_PTR_PTR;
#define CKF_INTERFACE_FORK_SAFE 0x00000001UL

typedef CK_RV (*CK_C_GetInterfaceList)(CK_INTERFACE_PTR, CK_ULONG_PTR);
typedef CK_RV (*CK_C_GetInterface)(CK_UTF8CHAR_PTR, CK_VERSION_PTR, CK_INTERFACE_PTR_PTR, CK_FLAGS);
CK_RV CK_SPEC C_GetInterfaceList(CK_INTERFACE_PTR pInterfacesList, CK_ULONG_PTR pulCount);
CK_RV CK_SPEC C_GetInterface(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion,
                             CK_INTERFACE_PTR_PTR ppInterface, CK_FLAGS flags);
}
#ifdef _WIN32
#pragma pack(pop)
#endif
#endif

#include <cstdint>
#include <vector>

namespace vxp11 {

using Bytes = std::vector<uint8_t>;

}  // namespace vxp11
