// C_GetInterfaceList and C_GetInterface: the interfaces a PKCS #11 v3.0 client may ask for. The
// module offers one, "PKCS 11" version 2.40, whose function list is C_GetFunctionList's; a client
// asking for version 3.0 is refused and falls back to it. Both answer before C_Initialize.
#include <cstring>
#include <iterator>

#include "entry_points.h"

namespace {

CK_CHAR kPkcs11Name[] = "PKCS 11";

// Not CKF_INTERFACE_FORK_SAFE: a child after fork() must call C_Initialize again.
CK_INTERFACE kInterfaces[] = {{kPkcs11Name, nullptr, 0}};

// The table with each function list filled in (the list is another file's).
CK_INTERFACE* interfaces() {
    static CK_INTERFACE* const table = [] {
        kInterfaces[0].pFunctionList = vxp11::functionList();
        return kInterfaces;
    }();
    return table;
}

CK_VERSION versionOf(const CK_INTERFACE& i) {
    return *static_cast<const CK_VERSION*>(i.pFunctionList);
}

bool matches(const CK_INTERFACE& i, const CK_UTF8CHAR* name, const CK_VERSION* version,
             CK_FLAGS flags) {
    if (name && std::strcmp(reinterpret_cast<const char*>(name),
                            reinterpret_cast<const char*>(i.pInterfaceName)) != 0)
        return false;
    const CK_VERSION v = versionOf(i);
    if (version && (version->major != v.major || version->minor != v.minor)) return false;
    return (i.flags & flags) == flags;
}

}  // namespace

CK_RV C_GetInterfaceList(CK_INTERFACE_PTR pInterfacesList, CK_ULONG_PTR pulCount) {
    if (!pulCount) return CKR_ARGUMENTS_BAD;
    const CK_ULONG count = std::size(kInterfaces);
    const CK_ULONG room = *pulCount;
    *pulCount = count;
    if (!pInterfacesList) return CKR_OK;
    if (room < count) return CKR_BUFFER_TOO_SMALL;
    std::memcpy(pInterfacesList, interfaces(), sizeof kInterfaces);
    return CKR_OK;
}

CK_RV C_GetInterface(CK_UTF8CHAR_PTR pInterfaceName, CK_VERSION_PTR pVersion,
                     CK_INTERFACE_PTR_PTR ppInterface, CK_FLAGS flags) {
    if (!ppInterface) return CKR_ARGUMENTS_BAD;
    CK_INTERFACE* table = interfaces();
    for (CK_ULONG n = 0; n < std::size(kInterfaces); ++n) {
        if (!matches(table[n], pInterfaceName, pVersion, flags)) continue;
        *ppInterface = &table[n];
        return CKR_OK;
    }
    // The standard names no code for an interface the module lacks; callers take this one.
    return CKR_ARGUMENTS_BAD;
}
