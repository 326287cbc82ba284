// The card file system entry points. Reading is the next step of the work; everything that
// would change the card is refused for good.
#include "md_entry.h"

DWORD WINAPI CardReadFile(PCARD_DATA, LPSTR, LPSTR, DWORD, PBYTE*, PDWORD) {
    return RefuseFeature("CardReadFile()");
}

DWORD WINAPI CardCreateDirectory(PCARD_DATA, LPSTR, CARD_DIRECTORY_ACCESS_CONDITION) {
    return RefuseFeature("CardCreateDirectory()");
}

DWORD WINAPI CardDeleteDirectory(PCARD_DATA, LPSTR) {
    return RefuseFeature("CardDeleteDirectory()");
}

DWORD WINAPI CardCreateFile(PCARD_DATA, LPSTR, LPSTR, DWORD, CARD_FILE_ACCESS_CONDITION) {
    return RefuseFeature("CardCreateFile()");
}

DWORD WINAPI CardGetFileInfo(PCARD_DATA, LPSTR, LPSTR, PCARD_FILE_INFO) {
    return RefuseFeature("CardGetFileInfo()");
}

DWORD WINAPI CardWriteFile(PCARD_DATA, LPSTR, LPSTR, DWORD, PBYTE, DWORD) {
    return RefuseFeature("CardWriteFile()");
}

DWORD WINAPI CardDeleteFile(PCARD_DATA, LPSTR, LPSTR, DWORD) {
    return RefuseFeature("CardDeleteFile()");
}

DWORD WINAPI CardEnumFiles(PCARD_DATA, LPSTR, LPSTR*, LPDWORD, DWORD) {
    return RefuseFeature("CardEnumFiles()");
}
