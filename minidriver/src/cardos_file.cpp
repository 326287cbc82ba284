// CardOS file commands: GET DATA (chip serial), SELECT FILE by path, READ BINARY.
#include <string.h>

#include "cardos.h"
#include "cardos_apdu.h"
#include "md_log.h"

namespace {

constexpr DWORD kUidLength = 6;
constexpr DWORD kUidOffset = 10;  // the chip serial sits at bytes 10 to 15 of GET DATA
// Fits the single Le byte of a short READ BINARY, and leaves room for SW1 SW2 in the receive
// buffer.
constexpr DWORD kReadChunk = 0xF4;
constexpr DWORD kMaxPath = 255;           // one byte of Lc
constexpr DWORD kMaxReadOffset = 0x7FFF;  // P1 bit 8 set would name a short file identifier

// The full mask matches 6A 82 alone; other refusals fall back to SCARD_E_UNEXPECTED.
const StatusRule kSelectStatus[] = {
    {0x6A82, 0xFFFF, (DWORD)SCARD_E_FILE_NOT_FOUND, "FILE NOT FOUND"}};

}  // namespace

DWORD CardOSGetGetCardUID(SCARDHANDLE hScard, PBYTE pbUid, DWORD cbUid) {
    const char* tag = "CardOSGetGetCardUID";
    CommandScope scope(tag, CommandScope::Entry::Plain);
    if (hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbUid == nullptr || cbUid < kUidLength) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [UID]");
        return SCARD_E_INVALID_PARAMETER;
    }
    CommandApdu cmd(0x00, 0xCA, 0x01, 0x81);
    cmd.Put(0x00);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    DWORD dwResult = SendCommand(hScard, cmd, rsp, {.pszTag = tag});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;
    // The serial ends at byte 16 (10 + 6), so fewer data bytes would make the copy below run past
    // what the card sent.
    if (rsp.DataLength() < kUidOffset + kUidLength) {
        LogMessage(MD_LOG_ERROR, tag, "Response too short: [%u]", (unsigned)rsp.DataLength());
        return SCARD_E_UNEXPECTED;
    }
    memcpy(pbUid, rsp.Data() + kUidOffset, kUidLength);
    LogHexDump((LONG)kUidLength, pbUid);
    return SCARD_S_SUCCESS;
}

// P1 08 selects by path from the master file and P2 0C asks for no file description, so success is
// a bare status word. The length limit keeps cbPath within the Lc byte; an empty path is refused
// before anything is sent.
DWORD CardOSSelectFile(SCARDHANDLE hScard, DWORD cbPath, const BYTE* pa_cFileData) {
    const char* tag = "CardOSSelectFile";
    if (hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pa_cFileData == nullptr || cbPath == 0 || cbPath > kMaxPath) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pa_cFileData]");
        return SCARD_E_INVALID_PARAMETER;
    }
    CommandApdu cmd(0x00, 0xA4, 0x08, 0x0C);
    cmd.Put((BYTE)cbPath);
    cmd.Put(pa_cFileData, cbPath);
    ResponseApdu<CARDOS_RECV_SMALL> rsp;
    return SendCommand(hScard, cmd, rsp, {.pszTag = tag, .rules = kSelectStatus});
}

namespace {

// Outcome of one READ BINARY: data to keep, or the end of the file.
enum class Chunk { Data, End };

Chunk ReadChunk(SCARDHANDLE hScard, DWORD dwOffset, DWORD cbAsk,
                ResponseApdu<CARDOS_RECV_READ>& rsp) {
    const char* tag = "CardOSReadFile";
    // The offset goes high byte first into P1 P2: the third full chunk starts at 488, sent as 01
    // E8.
    CommandApdu cmd(0x00, 0xB0, (BYTE)(dwOffset >> 8), (BYTE)dwOffset);
    cmd.Put((BYTE)cbAsk);
    // A refused READ BINARY is how the end of a file of unknown size is met.
    DWORD dwResult = SendCommand(hScard, cmd, rsp, {.pszTag = tag, .iRefusedType = MD_LOG_TRACE});
    return dwResult == SCARD_S_SUCCESS ? Chunk::Data : Chunk::End;
}

}  // namespace

// Joins directory path and file path, selects the result, then reads in chunks. On entry *pcbData
// holds the capacity of pucOutput; once the file is selected it becomes the count of bytes copied.
DWORD CardOSReadFile(SCARDHANDLE hScard, DWORD uiPathLg, const BYTE* pbPath, DWORD uiFileLg,
                     const BYTE* a_ucFile, PDWORD pcbData, PBYTE pucOutput) {
    const char* tag = "CardOSReadFile";
    if (hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    // Paths are made of two-byte file identifiers, hence the even lengths. uiPathLg is tested
    // first so that kMaxPath - uiPathLg cannot wrap. With a path of 4 bytes the file part may take
    // at most 251, so 252 is refused.
    if ((uiPathLg & 1) != 0 || (uiFileLg & 1) != 0 || uiPathLg > kMaxPath ||
        uiFileLg > kMaxPath - uiPathLg) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [uiPathLg][%d] [uiFileLg][%d] MAX = [%d]",
                   (int)uiPathLg, (int)uiFileLg, (int)kMaxPath);
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pucOutput == nullptr || pcbData == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pucOutput]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (a_ucFile == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [a_ucFile]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbPath == nullptr && uiPathLg != 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbPath]");
        return SCARD_E_INVALID_PARAMETER;
    }

    BYTE abFullPath[kMaxPath];
    // An empty directory path may come with a null pointer, which must not reach memcpy. If the
    // file part is empty as well, CardOSSelectFile refuses the joined length of 0.
    if (uiPathLg != 0) memcpy(abFullPath, pbPath, uiPathLg);
    memcpy(abFullPath + uiPathLg, a_ucFile, uiFileLg);
    DWORD dwSelect = CardOSSelectFile(hScard, uiPathLg + uiFileLg, abFullPath);
    if (dwSelect != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "Error selecting file...[%d]", (int)dwSelect);
        // The caller gets this code for every failed selection, a missing file included; the
        // specific code goes to the log line above.
        return SCARD_E_INVALID_PARAMETER;
    }

    // The capacity must be saved before the count is cleared, since both use the same variable.
    const DWORD cbCapacity = *pcbData;
    *pcbData = 0;
    DWORD dwOffset = 0;
    ResponseApdu<CARDOS_RECV_READ> rsp;
    // With a capacity of 600 and a long enough file, the loop asks for 244, 244 and 112 bytes at
    // offsets 0, 244 and 488. It also stops once the offset no longer fits the 15 bits of P1 P2.
    while (dwOffset < cbCapacity && dwOffset <= kMaxReadOffset) {
        DWORD cbRemaining = cbCapacity - dwOffset;
        DWORD cbAsk = cbRemaining < kReadChunk ? cbRemaining : kReadChunk;
        // Chunks copied earlier stay valid: *pcbData already counts them and the function still
        // returns success.
        if (ReadChunk(hScard, dwOffset, cbAsk, rsp) == Chunk::End) break;
        DWORD cbGot = rsp.DataLength();
        // cbAsk is only a request, so the length received is checked against the space left before
        // the copy.
        if (cbGot > cbCapacity - dwOffset) {
            LogMessage(MD_LOG_ERROR, tag, "Buffer to small...");
            return SCARD_E_UNEXPECTED;
        }
        memcpy(pucOutput + dwOffset, rsp.Data(), cbGot);
        dwOffset += cbGot;
        *pcbData = dwOffset;
        // A short answer marks the end of the file. This also ends the loop on an empty answer,
        // which would otherwise repeat the same offset forever.
        if (cbGot < cbAsk) break;
    }
    return SCARD_S_SUCCESS;
}
