// Properties, capabilities and containers. The queries are the next step of the work; container
// creation and deletion and the Diffie-Hellman functions are refused for good.
#include "md_entry.h"

// Neither the buffer nor the length behind the PDWORD is written, so a caller that asks for the
// size first gets the refusal and no size.
DWORD WINAPI CardGetProperty(PCARD_DATA, LPCWSTR, PBYTE, DWORD, PDWORD, DWORD) {
    return RefuseFeature("CardGetProperty()");
}

DWORD WINAPI CardSetProperty(PCARD_DATA, LPCWSTR, PBYTE, DWORD, DWORD) {
    return RefuseFeature("CardSetProperty()");
}

DWORD WINAPI CardGetContainerProperty(PCARD_DATA, BYTE, LPCWSTR, PBYTE, DWORD, PDWORD, DWORD) {
    return RefuseFeature("CardGetContainerProperty()");
}

DWORD WINAPI CardSetContainerProperty(PCARD_DATA, BYTE, LPCWSTR, PBYTE, DWORD, DWORD) {
    return RefuseFeature("CardSetContainerProperty()");
}

// The structure is left as the caller passed it, so its fields say nothing about the card after
// this return code.
DWORD WINAPI CardQueryCapabilities(PCARD_DATA, PCARD_CAPABILITIES) {
    return RefuseFeature("CardQueryCapabilities()");
}

DWORD WINAPI CardQueryKeySizes(PCARD_DATA, DWORD, DWORD, PCARD_KEY_SIZES) {
    return RefuseFeature("CardQueryKeySizes()");
}

DWORD WINAPI CardQueryFreeSpace(PCARD_DATA, DWORD, PCARD_FREE_SPACE_INFO) {
    return RefuseFeature("CardQueryFreeSpace()");
}

DWORD WINAPI CardGetContainerInfo(PCARD_DATA, BYTE, DWORD, PCONTAINER_INFO) {
    return RefuseFeature("CardGetContainerInfo()");
}

// No key is generated or imported: the PBYTE argument is not read and the card receives no
// command.
DWORD WINAPI CardCreateContainer(PCARD_DATA, BYTE, DWORD, DWORD, DWORD, PBYTE) {
    return RefuseFeature("CardCreateContainer()");
}

DWORD WINAPI CardDeleteContainer(PCARD_DATA, BYTE, DWORD) {
    return RefuseFeature("CardDeleteContainer()");
}

DWORD WINAPI CardConstructDHAgreement(PCARD_DATA, PCARD_DH_AGREEMENT_INFO) {
    return RefuseFeature("CardConstructDHAgreement()");
}

DWORD WINAPI CardDeriveKey(PCARD_DATA, PCARD_DERIVE_KEY) {
    return RefuseFeature("CardDeriveKey()");
}

DWORD WINAPI CardDestroyDHAgreement(PCARD_DATA, BYTE, DWORD) {
    return RefuseFeature("CardDestroyDHAgreement()");
}

// The tag is the only thing that tells these refusals apart in the log, so it must match the
// function's own name, here with the Csp prefix.
DWORD WINAPI CspGetDHAgreement(PCARD_DATA, PVOID, BYTE*, DWORD) {
    return RefuseFeature("CspGetDHAgreement()");
}
