// CardOS key commands: MANAGE SECURITY ENVIRONMENT and PERFORM SECURITY OPERATION with a
// private key of the record, for decipherment and signature.
#include <string.h>

#include "cardos.h"
#include "cardos_apdu.h"
#include "md_card_data.h"
#include "md_log.h"

namespace {

// P2 of the MSE command. The template has to match the PSO that follows: B6 goes with 9E 9A, B8
// with 80 86.
constexpr BYTE kTemplateSignature = 0xB6;
constexpr BYTE kTemplateConfidentiality = 0xB8;

// DigestInfo prefixes of EMSA-PKCS1-v1_5 (RFC 8017, 9.2 note 1), by hash algorithm index.
struct HashPrefix {
    const char* pszLog;
    // Sized for the longest prefixes, the 19 bytes of the SHA-2 entries. Shorter ones are followed
    // by zeros, so cb and not the array size says how many bytes count.
    BYTE ab[19];
    DWORD cb;
};

// The position is the hash index callers pass, so a new entry belongs at the end. The last prefix
// byte is the digest length and the second counts everything after it: for SHA-1, 0x14 is 20 and
// 0x21 is 33, the 13 remaining prefix bytes plus 20.
const HashPrefix kHashPrefixes[] = {
    {"NONE", {0}, 0},
    {"CALG_MD2",
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x02, 0x05,
      0x00, 0x04, 0x10},
     18},
    {"CALG_MD4",
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x04, 0x05,
      0x00, 0x04, 0x10},
     18},
    {"CALG_MD5",
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
      0x00, 0x04, 0x10},
     18},
    {"CALG_SHA1",
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14},
     15},
    {"CALG_SHA_256",
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20},
     19},
    {"CALG_SHA_384",
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30},
     19},
    {"CALG_SHA_512",
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40},
     19},
};

// The prefix of an index; indexes outside the table have none and no log line.
const HashPrefix* PrefixOf(DWORD iHashAlgo) {
    // Eight entries make 0 to 7 valid. A null result is no error for CardOSSignData: the block is
    // then built without a DigestInfo, as for index 0.
    return iHashAlgo < sizeof kHashPrefixes / sizeof kHashPrefixes[0] ? &kHashPrefixes[iHashAlgo]
                                                                      : nullptr;
}

// The key entry an index names, or null when the index is beyond the filled entries.
const MD_PRKEY* KeyAt(PCARD_DATA pCardData, BYTE bKeyIndex) {
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    // The second bound holds even if the count in the record were larger than MD_MAX_PRKEYS.
    if (pMd == nullptr || bKeyIndex >= pMd->iPrKeyCount || bKeyIndex >= MD_MAX_PRKEYS)
        return nullptr;
    // Points into the card's record and is not a copy, so it must not outlive that record.
    return &pMd->aPrKeys[bKeyIndex];
}

// Takes bytes, not bits. Zero also covers bit counts below 8, which the callers' division rounds
// down to 0. The upper bound keeps the signature block within its buffer in CardOSSignData.
bool ModulusOk(DWORD n) {
    return n != 0 && n <= CARDOS_MAX_MODULUS_BYTES;
}

// MANAGE SECURITY ENVIRONMENT, SET, with the key reference: 00 22 01 tmpl 03 83 01 kr.
template <size_t N>
LONG SendMse(SCARDHANDLE hScard, BYTE bTemplate, BYTE bKeyRef, ResponseApdu<N>& rsp) {
    CommandApdu cmd(0x00, 0x22, 0x01, bTemplate);
    // The leading 03 is Lc and counts the three bytes 83 01 kr. No Le follows, as only a status
    // word is of interest.
    const BYTE abData[] = {0x03, 0x83, 0x01, bKeyRef};
    cmd.Put(abData, sizeof abData);
    return Transmit(hScard, cmd, rsp);
}

// PERFORM SECURITY OPERATION around the n bytes of B, short form while Lc fits one byte,
// extended form (Lc and Le of two bytes) beyond. The padding indicator is a 00 in front of B.
void PutPsoBody(CommandApdu& cmd, const BYTE* pbBlock, DWORD n, bool bPaddingIndicator) {
    // Lc counts the indicator too, so a 255-byte block with indicator already needs the extended
    // form. With indicator, 128 bytes give 81 00 B 80, and 256 bytes give 00 01 01 00 B 01 01. A
    // 512-byte block with indicator takes 3 + 1 + 512 + 2 bytes after the header, which fills
    // kCapacity exactly.
    DWORD cbLc = bPaddingIndicator ? n + 1 : n;
    if (cbLc <= 0xFF) {
        cmd.Put((BYTE)cbLc);
        if (bPaddingIndicator) cmd.Put(0x00);
        cmd.Put(pbBlock, n);
        // Le asks for n bytes; the cast loses nothing, because n is at most cbLc and that fits one
        // byte here.
        cmd.Put((BYTE)n);
    } else {
        const BYTE abLc[] = {0x00, (BYTE)(cbLc >> 8), (BYTE)cbLc};
        cmd.Put(abLc, sizeof abLc);
        if (bPaddingIndicator) cmd.Put(0x00);
        cmd.Put(pbBlock, n);
        cmd.Put((BYTE)(cbLc >> 8));
        cmd.Put((BYTE)cbLc);
    }
}

// PKCS #1 v1.5 block type 1 of n bytes: 00 01 FF.. 00 prefix data. With no prefix and data of
// exactly n bytes the data is the block. False when the data does not fit.
bool BuildSignatureBlock(const HashPrefix* prefix, const BYTE* pbData, DWORD c, DWORD n,
                         BYTE* pbBlock) {
    // A null prefix and the NONE entry both end up as length 0 and are treated alike from here on.
    DWORD m = prefix != nullptr ? prefix->cb : 0;
    // Data as long as the modulus leaves no room for the three framing bytes, so without this case
    // it would be refused below. It is taken as a block the caller has already formatted.
    if (m == 0 && c == n) {
        memcpy(pbBlock, pbData, n);
        return true;
    }
    // The order of the tests keeps the unsigned subtractions from wrapping: n - 3 is computed once
    // n is at least 3, and n - m - 3 once m is known to fit.
    if (n < 3 || m > n - 3 || c > n - m - 3) return false;
    pbBlock[0] = 0x00;
    pbBlock[1] = 0x01;
    // For a 2048-bit key and SHA-256, 256 - 19 - 32 - 3 gives 202 fill bytes. The 00 then lands at
    // offset 204, the prefix at 205 and the digest at 224, ending at byte 255.
    DWORD cbFill = n - m - c - 3;
    memset(pbBlock + 2, 0xFF, cbFill);
    pbBlock[2 + cbFill] = 0x00;
    if (m != 0) memcpy(pbBlock + 3 + cbFill, prefix->ab, m);
    memcpy(pbBlock + 3 + cbFill + m, pbData, c);
    return true;
}

}  // namespace

// Checks the arguments, selects the key's file, sets the key with MSE and sends the cryptogram
// with PSO. pcbPlain carries the buffer size in and the plaintext length out; it is written on
// success alone.
DWORD CardOSDecipherData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD dwKeySpec, DWORD cbToBeDec,
                         const BYTE* pbToBeDec, PDWORD pcbPlain, PBYTE pbPlain) {
    const char* tag = "CardOSDecipherData";
    LogMessage(MD_LOG_TRACE, tag, "Enter API...");
    const MD_PRKEY* key = nullptr;
    DWORD dwResult = SCARD_S_SUCCESS;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pCardData->hScard]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbToBeDec == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbToBeDec]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbPlain == nullptr || pcbPlain == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbPlain]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if ((key = KeyAt(pCardData, bKeyIndex)) == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [bKeyIndex]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (!ModulusOk(key->dwModulusBits / 8) || cbToBeDec != key->dwModulusBits / 8) {
        // The cryptogram must be exactly one modulus long, for example 256 bytes for a 2048-bit
        // key.
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbToBeDec]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    }
    // Past this return key is set, the pointers are non-null and the modulus length is within
    // bounds; the code below relies on it without testing again.
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return dwResult;
    }

    const DWORD n = key->dwModulusBits / 8;
    SCARDHANDLE hScard = MdCardData(pCardData)->hScard;
    // MSE names the key by a one-byte reference only, so the file from the key's path has to be
    // selected before it.
    dwResult = CardOSSelectFile(hScard, key->cbPath, key->pbPath);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile failed: [0x%02X]", (unsigned)dwResult);
        LogMessage(MD_LOG_TRACE, tag, "Exit API...");
        return dwResult;
    }

    // Shared by MSE and PSO: the second answer overwrites the first, so the MSE status has to be
    // read before the PSO is sent.
    ResponseApdu<CARDOS_RECV_DECIPHER> rsp;
    LONG lSend = SendMse(hScard, kTemplateConfidentiality, key->bKeyRef, rsp);
    if (lSend != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "MSE - SCardTransmit errorcode: [0x%02X]", (unsigned)lSend);
        dwResult = (DWORD)lSend;
    } else if (rsp.Status() != SW_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "MSE - SCardTransmit Failed: [0x%02X][0x%02X]", rsp.Sw1(),
                   rsp.Sw2());
        dwResult = SCARD_E_UNEXPECTED;
    }
    if (dwResult == SCARD_S_SUCCESS) {
        CommandApdu cmd(0x00, 0x2A, 0x80, 0x86);
        // The padding indicator is left out for AT_SIGNATURE and sent for other key specs.
        PutPsoBody(cmd, pbToBeDec, n, dwKeySpec != AT_SIGNATURE);
        // An overflowed command is not sent and takes the transport error branch. rsp would then
        // still hold the MSE answer, which is why lSend is tested before the status.
        lSend = cmd.Ok() ? Transmit(hScard, cmd, rsp) : SCARD_E_INVALID_PARAMETER;
        DWORD k = rsp.DataLength();
        if (lSend != SCARD_S_SUCCESS) {
            LogMessage(MD_LOG_ERROR, tag, "PSO - SCardTransmit errorcode: [0x%02X]",
                       (unsigned)lSend);
            dwResult = (DWORD)lSend;
        } else if (rsp.Status() != SW_SUCCESS) {
            LogMessage(MD_LOG_ERROR, tag, "PSO - SCardTransmit Failed: [0x%02X][0x%02X]", rsp.Sw1(),
                       rsp.Sw2());
            dwResult = SCARD_E_UNEXPECTED;
        } else if (*pcbPlain < k) {
            // The plaintext length is known only once the card has answered, so this check comes
            // after the private-key operation. *pcbPlain keeps the caller's value here.
            LogMessage(MD_LOG_ERROR, tag, "Target buffer too small...[%d]<[%d]", (int)*pcbPlain,
                       (int)k);
            dwResult = SCARD_E_INSUFFICIENT_BUFFER;
        } else {
            *pcbPlain = k;
            // k leaves out SW1 SW2. The bytes keep the order the card sent, unlike in
            // CardOSSignData, which reverses them.
            memcpy(pbPlain, rsp.Data(), k);
        }
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API...");
    return dwResult;
}

// Builds the full padded block in memory first, then selects the key's file, sends MSE and PSO,
// and returns the result in reversed byte order. Bad arguments, including data that does not fit
// the modulus, are thus refused before the card is contacted.
DWORD CardOSSignData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD iHashAlgo, DWORD KeyType,
                     DWORD cbToBeSigned, const BYTE* pbToBeSigned, PDWORD pcbSignature,
                     PBYTE pbSignature) {
    const char* tag = "CardOSSignData";
    LogEnter(tag);
    const MD_PRKEY* key = nullptr;
    const HashPrefix* prefix = PrefixOf(iHashAlgo);
    WipedBuffer<CARDOS_MAX_MODULUS_BYTES> block;
    DWORD dwResult = SCARD_S_SUCCESS;
    // The order of this chain matters: KeyAt runs after the null test of pCardData, and ModulusOk
    // passes before BuildSignatureBlock writes that many bytes into block.
    if (pbToBeSigned == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbToBeSigned]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pbSignature == nullptr || pcbSignature == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbSignature]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (KeyType != AT_KEYEXCHANGE && KeyType != AT_SIGNATURE) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [KeyType][%d]", (int)KeyType);
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (pCardData == nullptr || (key = KeyAt(pCardData, bKeyIndex)) == nullptr ||
               !ModulusOk(key->dwModulusBits / 8)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [bKeyIndex]");
        dwResult = SCARD_E_INVALID_PARAMETER;
    } else if (*pcbSignature < key->dwModulusBits / 8) {
        // A signature is as long as the modulus, so the buffer can be checked up front: a 2048-bit
        // key needs 256 bytes.
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pcbSignature]");
        dwResult = SCARD_E_INSUFFICIENT_BUFFER;
    } else if (!BuildSignatureBlock(prefix, pbToBeSigned, cbToBeSigned, key->dwModulusBits / 8,
                                    block.ab)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbToBeSigned][%d]", (int)cbToBeSigned);
        dwResult = SCARD_E_INVALID_PARAMETER;
    }
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_TRACE, tag, "Exit API");
        return dwResult;
    }

    const DWORD n = key->dwModulusBits / 8;
    SCARDHANDLE hScard = MdCardData(pCardData)->hScard;
    dwResult = CardOSSelectFile(hScard, key->cbPath, key->pbPath);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile failed: [0x%02X]", (unsigned)dwResult);
        LogMessage(MD_LOG_TRACE, tag, "Exit API");
        return dwResult;
    }
    LogMessage(MD_LOG_TRACE, tag, "CardOSSelectFile OK: Mod = %x", (unsigned)n);

    // Decides three things that must agree: the MSE template, P1 P2 of the PSO and the padding
    // indicator, which goes only with the decipher form.
    const bool bSignature = KeyType == AT_SIGNATURE;
    LogMessage(MD_LOG_TRACE, tag,
               bSignature ? "MSE - AT_SIGNATURE [0x%02X]" : "MSE - AT_KEYEXCHANGE [0x%02X]",
               key->bKeyRef);
    ResponseApdu<CARDOS_RECV_SIGN> rsp;
    LONG lSend = SendMse(hScard, bSignature ? kTemplateSignature : kTemplateConfidentiality,
                         key->bKeyRef, rsp);
    // When MSE fails, the PSO is skipped and lSend and rsp still describe the MSE, so the checks
    // below report either command's failure.
    if (lSend == SCARD_S_SUCCESS && rsp.Status() == SW_SUCCESS) {
        LogMessage(MD_LOG_TRACE, tag, bSignature ? "PSO - AT_SIGNATURE" : "PSO - AT_KEYEXCHANGE");
        if (prefix != nullptr) LogMessage(MD_LOG_TRACE, tag, "%s", prefix->pszLog);
        // COMPUTE DIGITAL SIGNATURE, or DECIPHER as a raw private-key operation on the block.
        CommandApdu cmd(0x00, 0x2A, bSignature ? 0x9E : 0x80, bSignature ? 0x9A : 0x86);
        PutPsoBody(cmd, block.ab, n, !bSignature);
        LogMessage(MD_LOG_TRACE, tag, "Data TBS:");
        LogHexDump((LONG)cmd.Length(), cmd.Bytes());
        lSend = Transmit(hScard, cmd, rsp);
    }
    if (lSend != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "SCardTransmit errorcode: [0x%02X]", (unsigned)lSend);
        dwResult = (DWORD)lSend;
    } else if (rsp.Status() != SW_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "SCardTransmit Failed: [0x%02X][0x%02X]", rsp.Sw1(),
                   rsp.Sw2());
        dwResult = SCARD_E_UNEXPECTED;
    } else if (rsp.DataLength() < n) {
        // A shorter answer would let the copy below take in status bytes or bytes beyond the
        // answer. A longer one is accepted, and its first n data bytes are used.
        LogMessage(MD_LOG_ERROR, tag, "Signature too short: [%d]<[%d]", (int)rsp.DataLength(),
                   (int)n);
        dwResult = SCARD_E_UNEXPECTED;
    } else {
        *pcbSignature = n;
        // The card answers with the most significant byte first, while CryptoAPI signatures are
        // little-endian. With n = 256, output byte 0 comes from response byte 255.
        for (DWORD i = 0; i < n; ++i)
            pbSignature[i] = rsp.Data()[n - 1 - i];
    }
    LogMessage(MD_LOG_TRACE, tag, "Exit API");
    return dwResult;
}
