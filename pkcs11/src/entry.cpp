// C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, the function table, and the calls the
// module refuses. The token is not written through the module (the card tool writes), so
// object creation, key generation and the like are not supported.
#include <cstring>

#include "entry_points.h"
#include "module.h"
#include "text_fields.h"

using namespace vxp11;

namespace {

// A call the module does not offer: not supported once initialised.
CK_RV refuse() {
    return currentModule() ? CKR_FUNCTION_NOT_SUPPORTED : CKR_CRYPTOKI_NOT_INITIALIZED;
}

}  // namespace

// Defines an entry point that ignores its arguments, which is why the parameters have no names.
// The types must still match the header's declaration, or the build stops.
#define VXP11_REFUSE(name, params) \
    CK_RV name params {            \
        return refuse();           \
    }

// These calls answer before looking at an argument, so a bad session handle or a null pointer also
// gets refuse()'s code. Decryption is offered in one piece only: C_Decrypt works, while
// C_DecryptUpdate and C_DecryptFinal are refused here.
VXP11_REFUSE(C_InitToken, (CK_SLOT_ID, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR))
VXP11_REFUSE(C_GetOperationState, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_SetOperationState,
             (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_CreateObject, (CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_CopyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG,
                            CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_DestroyObject, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_SetAttributeValue, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG))
VXP11_REFUSE(C_EncryptInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_Encrypt, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_EncryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_EncryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DecryptUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DecryptFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DigestInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR))
VXP11_REFUSE(C_Digest, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DigestUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
VXP11_REFUSE(C_DigestKey, (CK_SESSION_HANDLE, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_DigestFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_SignRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_SignRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_VerifyInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_Verify, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG))
VXP11_REFUSE(C_VerifyUpdate, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
VXP11_REFUSE(C_VerifyFinal, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
VXP11_REFUSE(C_VerifyRecoverInit, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE))
VXP11_REFUSE(C_VerifyRecover, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DigestEncryptUpdate,
             (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DecryptDigestUpdate,
             (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_SignEncryptUpdate,
             (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_DecryptVerifyUpdate,
             (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_GenerateKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG,
                             CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_GenerateKeyPair,
             (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_ATTRIBUTE_PTR, CK_ULONG, CK_ATTRIBUTE_PTR,
              CK_ULONG, CK_OBJECT_HANDLE_PTR, CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_WrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_OBJECT_HANDLE,
                         CK_BYTE_PTR, CK_ULONG_PTR))
VXP11_REFUSE(C_UnwrapKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_BYTE_PTR,
                           CK_ULONG, CK_ATTRIBUTE_PTR, CK_ULONG, CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_DeriveKey, (CK_SESSION_HANDLE, CK_MECHANISM_PTR, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR,
                           CK_ULONG, CK_OBJECT_HANDLE_PTR))
VXP11_REFUSE(C_SeedRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))
VXP11_REFUSE(C_GenerateRandom, (CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG))

CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) {
    // A leftover of the standard's old parallel mode, with its own fixed return code in place of
    // refuse()'s; the session handle is not checked.
    return currentModule() ? CKR_FUNCTION_NOT_PARALLEL : CKR_CRYPTOKI_NOT_INITIALIZED;
}

// Answers as C_GetFunctionStatus does, since no call runs in parallel that could be cancelled.
CK_RV C_CancelFunction(CK_SESSION_HANDLE) {
    return currentModule() ? CKR_FUNCTION_NOT_PARALLEL : CKR_CRYPTOKI_NOT_INITIALIZED;
}

// Until this has succeeded, the calls here that ask currentModule() answer
// CKR_CRYPTOKI_NOT_INITIALIZED; C_GetFunctionList does not ask and works earlier.
CK_RV C_Initialize(CK_VOID_PTR pInitArgs) {
    return guarded([&] { return initializeModule(pInitArgs); });
}

// Undoes C_Initialize, after which a client may initialise again in the same process, as the bench
// does for each timed run.
CK_RV C_Finalize(CK_VOID_PTR pReserved) {
    return guarded([&] { return finalizeModule(pReserved); });
}

CK_RV C_GetInfo(CK_INFO_PTR pInfo) {
    // Tested before the pointer, so a null pInfo on a module that is not initialised reports the
    // missing initialisation.
    if (!currentModule()) return CKR_CRYPTOKI_NOT_INITIALIZED;
    if (!pInfo) return CKR_ARGUMENTS_BAD;
    // Clears the caller's memory first, which also leaves the flags at 0; they are not set again
    // below.
    std::memset(pInfo, 0, sizeof *pInfo);
    pInfo->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    // The text fields have a fixed width and no terminating zero, so fillText is given the size of
    // the field along with the text.
    fillText(pInfo->manufacturerID, sizeof pInfo->manufacturerID, "Vaultix");
    fillText(pInfo->libraryDescription, sizeof pInfo->libraryDescription, "Vaultix PKCS#11 module");
    // The module's own version, independent of cryptokiVersion, which comes from the header's
    // macros.
    pInfo->libraryVersion = {1, 0};
    return CKR_OK;
}

namespace {

// The initialisers go by position, so their order must be that of CK_FUNCTION_LIST. The compiler
// catches a swap only when the signatures differ: C_Encrypt and C_EncryptUpdate take the same
// types and could change places unnoticed. Refused calls are listed as well, so a client finds a
// function in each place and never a null pointer.
CK_FUNCTION_LIST kFunctions = {
    {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
    C_Initialize,
    C_Finalize,
    C_GetInfo,
    C_GetFunctionList,
    C_GetSlotList,
    C_GetSlotInfo,
    C_GetTokenInfo,
    C_GetMechanismList,
    C_GetMechanismInfo,
    C_InitToken,
    C_InitPIN,
    C_SetPIN,
    C_OpenSession,
    C_CloseSession,
    C_CloseAllSessions,
    C_GetSessionInfo,
    C_GetOperationState,
    C_SetOperationState,
    C_Login,
    C_Logout,
    C_CreateObject,
    C_CopyObject,
    C_DestroyObject,
    C_GetObjectSize,
    C_GetAttributeValue,
    C_SetAttributeValue,
    C_FindObjectsInit,
    C_FindObjects,
    C_FindObjectsFinal,
    C_EncryptInit,
    C_Encrypt,
    C_EncryptUpdate,
    C_EncryptFinal,
    C_DecryptInit,
    C_Decrypt,
    C_DecryptUpdate,
    C_DecryptFinal,
    C_DigestInit,
    C_Digest,
    C_DigestUpdate,
    C_DigestKey,
    C_DigestFinal,
    C_SignInit,
    C_Sign,
    C_SignUpdate,
    C_SignFinal,
    C_SignRecoverInit,
    C_SignRecover,
    C_VerifyInit,
    C_Verify,
    C_VerifyUpdate,
    C_VerifyFinal,
    C_VerifyRecoverInit,
    C_VerifyRecover,
    C_DigestEncryptUpdate,
    C_DecryptDigestUpdate,
    C_SignEncryptUpdate,
    C_DecryptVerifyUpdate,
    C_GenerateKey,
    C_GenerateKeyPair,
    C_WrapKey,
    C_UnwrapKey,
    C_DeriveKey,
    C_SeedRandom,
    C_GenerateRandom,
    C_GetFunctionStatus,
    C_CancelFunction,
    C_WaitForSlotEvent,
};

}  // namespace

// Hands out the address of the one static table: it lives as long as the library is loaded, and
// the caller must not free it.
CK_FUNCTION_LIST* vxp11::functionList() {
    return &kFunctions;
}

// Does not ask for an initialised module, because a client needs this table to reach C_Initialize
// in the first place; load() in the bench does just that.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR ppFunctionList) {
    if (!ppFunctionList) return CKR_ARGUMENTS_BAD;
    *ppFunctionList = functionList();
    return CKR_OK;
}
