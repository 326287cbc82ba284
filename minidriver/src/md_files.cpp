// The card file system entry points. Every file is answered from the state record the card load
// filled; only the root store may read CA certificates from the card on first use. Everything
// that would change the card is refused.
#include <stdio.h>
#include <string.h>

#include "key_usage.h"
#include "md_card_data.h"
#include "md_entry.h"
#include "md_files.h"
#include "md_log.h"

namespace {

const char kTag[] = "CardReadFile()";

// A file of the root directory copied from a field of the state record.
struct RootFile {
    const char* pszName;
    // Byte offset into MD_CARD_DATA, so one table can describe fields in different places of the
    // record.
    size_t offset;
    DWORD cb;
};

// ServeCopy copies cb bytes with no check against the field, so each size here must not exceed the
// array it is paired with. The names are matched exactly, including case.
const RootFile kRootFiles[] = {
    {"cardid", offsetof(MD_CARD_DATA, abCardId), MD_CARDID_SIZE},
    {"cardcf", offsetof(MD_CARD_DATA, abCardCf), MD_CARDCF_SIZE},
    {"cardapps", offsetof(MD_CARD_DATA, abCardApps), MD_CARDAPPS_SIZE},
};

// Bounded strlen: the host's names are checked against short limits, so never scan far.
size_t NameLength(const char* psz, size_t cbMax) {
    // Stops at cbMax + 1, which callers read as "too long". With a limit of 8, an 8-character name
    // returns 8 and a 200-character name returns 9 after nine characters are looked at.
    size_t n = 0;
    while (n <= cbMax && psz[n] != 0)
        ++n;
    return n;
}

// Sets *pcbData, allocates *ppbData through the host and copies pb into it.
DWORD ServeCopy(PCARD_DATA pCardData, LPCSTR pszFileName, const BYTE* pb, DWORD cb, PBYTE* ppbData,
                PDWORD pcbData) {
    *pcbData = cb;
    *ppbData = (PBYTE)pCardData->pfnCspAlloc(cb);
    // *pcbData already holds the wanted size here, so after a failure only the status tells the
    // host that there is no data.
    if (*ppbData == nullptr) {
        LogMessage(MD_LOG_ERROR, kTag, "Memory allocation Error: [%s]", pszFileName);
        return SCARD_E_NO_MEMORY;
    }
    // A null pb leaves the new block unfilled; ReadContainerMap uses this to get the memory and
    // then writes the contents itself.
    if (pb != nullptr) memcpy(*ppbData, pb, cb);
    return 0;
}

DWORD ReadRootFile(PCARD_DATA pCardData, LPCSTR pszFileName, PBYTE* ppbData, PDWORD pcbData) {
    for (const RootFile& f : kRootFiles) {
        if (strcmp(f.pszName, pszFileName) != 0) continue;
        const BYTE* pb = (const BYTE*)MdCardData(pCardData) + f.offset;
        return ServeCopy(pCardData, pszFileName, pb, f.cb, ppbData, pcbData);
    }
    LogMessage(MD_LOG_ERROR, kTag, "File not found");
    return SCARD_E_FILE_NOT_FOUND;
}

DWORD ReadContainerMap(PCARD_DATA pCardData, PBYTE* ppbData, PDWORD pcbData) {
    // The size is fixed by the 32 records, not by the number of certificates, so the host sees the
    // same file length on every read.
    const DWORD cb = MD_CMAPFILE_RECORDS * sizeof(CONTAINER_MAP_RECORD);
    DWORD dwStatus = ServeCopy(pCardData, "cmapfile", nullptr, cb, ppbData, pcbData);
    if (dwStatus != 0) return dwStatus;
    // The block arrives uninitialised. Zeroing it makes the records after the last certificate
    // read as unused, because their flags are 0.
    memset(*ppbData, 0, cb);
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    for (int i = 0; i < pMd->iCertCount && i < MD_MAX_CERTS; ++i) {
        CONTAINER_MAP_RECORD rec;
        FillContainerMapRecord(pMd, i, &rec);
        // The record is built in a local and copied to its slot by byte offset: container 2 starts
        // at 2 * sizeof rec.
        memcpy(*ppbData + (size_t)i * sizeof rec, &rec, sizeof rec);
    }
    return 0;
}

DWORD ReadRootStore(PCARD_DATA pCardData, PBYTE* ppbData, PDWORD pcbData) {
    LogMessage(MD_LOG_ERROR, kTag, "Read Root Store: %s", "msroots");
    // CreateMSRoots takes the size pointer before the data pointer, the reverse of the order used
    // by the functions here.
    DWORD dwStatus = CreateMSRoots(pCardData, pcbData, ppbData);
    if (dwStatus != 0) return dwStatus;
    LogMessage(MD_LOG_TRACE, kTag, "Cert blob size = [%d]", (int)*pcbData);
    LogMessage(MD_LOG_TRACE, kTag, "Cert blob      = [%X]", (unsigned)(uintptr_t)*ppbData);
    LogHexDump((LONG)*pcbData, *ppbData);
    return 0;
}

DWORD ReadKeyFile(PCARD_DATA pCardData, LPCSTR pszFileName, PBYTE* ppbData, PDWORD pcbData) {
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    const int i = KeyFileIndex(pszFileName);
    // Catches both a name without a number (-1) and an index past the last certificate. With two
    // certificates, "ksc01" passes and "ksc02" is refused.
    if (i < 0 || i >= pMd->iCertCount) {
        LogMessage(MD_LOG_ERROR, kTag, "Invalid Container Index [%d]", i);
        return SCARD_E_FILE_NOT_FOUND;
    }
    const MD_CERT& cert = pMd->aCerts[i];
    // The prefix only chooses which key size is tested. A container with both uses serves the same
    // certificate bytes under its ksc and kxc names; one whose size for that use is 0 has no such
    // file.
    const bool bSig = strncmp(pszFileName, "ksc", 3) == 0;
    const DWORD dwBits = bSig ? cert.dwSigKeyBits : cert.dwKxKeyBits;
    if (dwBits == 0 || cert.pbCert == nullptr || cert.cbCert <= 0) {
        LogMessage(MD_LOG_ERROR, kTag, "File not found [%s]", pszFileName);
        return SCARD_E_FILE_NOT_FOUND;
    }
    return ServeCopy(pCardData, pszFileName, cert.pbCert, (DWORD)cert.cbCert, ppbData, pcbData);
}

DWORD ReadMscpFile(PCARD_DATA pCardData, LPCSTR pszFileName, PBYTE* ppbData, PDWORD pcbData) {
    if (strcmp(pszFileName, "cmapfile") == 0) return ReadContainerMap(pCardData, ppbData, pcbData);
    if (strcmp(pszFileName, "msroots") == 0) return ReadRootStore(pCardData, ppbData, pcbData);
    // Five characters are the prefix plus two for the index, as in "kxc0a". The length is tested
    // first, so longer names never reach the number parsing.
    if (strlen(pszFileName) == 5 &&
        (strncmp(pszFileName, "ksc", 3) == 0 || strncmp(pszFileName, "kxc", 3) == 0))
        return ReadKeyFile(pCardData, pszFileName, ppbData, pcbData);
    LogMessage(MD_LOG_ERROR, kTag, "File not found");
    return SCARD_E_FILE_NOT_FOUND;
}

// The argument checks, in a fixed order so that the log names the first bad one; 0 when all
// pass.
DWORD CheckReadArguments(LPCSTR pszDirectoryName, LPCSTR pszFileName, DWORD dwFlags, PBYTE* ppbData,
                         PDWORD pcbData) {
    // The null tests come before the length tests further down, since NameLength reads through the
    // pointer.
    if (pszFileName == nullptr || pszFileName[0] == 0)
        return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pszFileName]");
    if (ppbData == nullptr)
        return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [ppbData]");
    if (pcbData == nullptr)
        return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pcbData]");
    if (pszDirectoryName != nullptr) {
        // A null directory means the root and is accepted, but an empty string has length 0 and is
        // refused.
        const size_t n = NameLength(pszDirectoryName, 8);
        if (n < 1 || n > 8)
            return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER,
                              "Invalid parameter [pszDirectoryName]");
    }
    // The limit is inclusive: "cmapfile" and "cardapps" have exactly 8 characters and pass.
    if (NameLength(pszFileName, 8) > 8)
        return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pszFileName]");
    if (dwFlags != 0)
        return RefuseCall(kTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [dwFlags]");
    return 0;
}

}  // namespace

int KeyFileIndex(LPCSTR pszFileName) {
    unsigned int uIndex = 0;
    // sscanf returns 1 only when the prefix matched and a number followed. For "kxc0a" this
    // pattern stops at the second letter, and the next one yields 10.
    if (sscanf(pszFileName, "ksc%x", &uIndex) == 1) return (int)uIndex;
    if (sscanf(pszFileName, "kxc%x", &uIndex) == 1) return (int)uIndex;
    return -1;
}

void FillContainerMapRecord(PMD_CARD_DATA pMd, int iIndex, PCONTAINER_MAP_RECORD pRecord) {
    // Clears the whole record first, which also supplies the final zero of the name copied below.
    // iIndex isn't checked here; callers must keep it within the certificate table.
    memset(pRecord, 0, sizeof *pRecord);
    const BYTE* u = pMd->abCardId;
    char szName[40];
    // Only the first six bytes of the card identifier are used. If they are 01 02 03 04 05 06,
    // container 1 becomes "CT_010203040506_01": 18 characters, well inside the 40 available.
    snprintf(szName, sizeof szName, "CT_%02X%02X%02X%02X%02X%02X_%02X", u[0], u[1], u[2], u[3],
             u[4], u[5], (unsigned)iIndex & 0xFF);
    WCHAR wszName[40] = {0};
    MultiByteToWideChar(CP_UTF8, 0, szName, -1, wszName, 40);
    // Leaves out the last WCHAR of the field, so the zero put there by memset always ends the
    // name.
    memcpy(pRecord->wszGuid, wszName, sizeof pRecord->wszGuid - sizeof(WCHAR));
    // Bit value 1 marks a valid container and 2 the default one, so container 0 is the card's
    // default.
    pRecord->bFlags = iIndex == 0 ? 3 : 1;
    // The sizes are narrowed to 16 bits, which holds values up to 65535; 0 tells the host that the
    // container has no key for that use.
    pRecord->wSigKeySizeBits = (WORD)pMd->aCerts[iIndex].dwSigKeyBits;
    pRecord->wKeyExchangeKeySizeBits = (WORD)pMd->aCerts[iIndex].dwKxKeyBits;
}

DWORD WINAPI CardReadFile(PCARD_DATA pCardData, LPSTR pszDirectoryName, LPSTR pszFileName,
                          DWORD dwFlags, PBYTE* ppbData, PDWORD pcbData) {
    // Both this step and the argument check write the exit line when they refuse, so the early
    // returns must not log it again.
    DWORD dwStatus = EnterCardCall(kTag, pCardData);
    if (dwStatus != 0) return dwStatus;
    dwStatus = CheckReadArguments(pszDirectoryName, pszFileName, dwFlags, ppbData, pcbData);
    if (dwStatus != 0) return dwStatus;
    LogMessage(MD_LOG_TRACE, kTag, "Directory Name = [%s]",
               pszDirectoryName == nullptr ? "EMPTY" : pszDirectoryName);
    LogMessage(MD_LOG_TRACE, kTag, "File Name      = [%s]", pszFileName);
    if (pszDirectoryName == nullptr) {
        dwStatus = ReadRootFile(pCardData, pszFileName, ppbData, pcbData);
    } else if (strcmp(pszDirectoryName, "mscp") == 0) {
        dwStatus = ReadMscpFile(pCardData, pszFileName, ppbData, pcbData);
    } else {
        // An unknown directory gets its own code, distinct from the one for an unknown file in a
        // known directory.
        LogMessage(MD_LOG_ERROR, kTag, "File not found");
        dwStatus = SCARD_E_DIR_NOT_FOUND;
    }
    LogExit(kTag, dwStatus);
    return dwStatus;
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

// Refused although it would only read: the host gets file contents through CardReadFile and no
// separate file details. CardEnumFiles is treated the same way.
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
