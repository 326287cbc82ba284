// CardOS key commands: MANAGE SECURITY ENVIRONMENT and PERFORM SECURITY OPERATION with a
// private key of the record, for decipherment and signature.
#include <string.h>

#include "cardos.h"
#include "cardos_apdu.h"
#include "md_card_data.h"
#include "md_log.h"

namespace {

// P2 values of MANAGE SECURITY ENVIRONMENT. They choose the template that receives the key
// reference, and so must agree with the operation that follows.
constexpr BYTE kTemplateSignature = 0xB6;
constexpr BYTE kTemplateConfidentiality = 0xB8;

// DigestInfo prefixes of EMSA-PKCS1-v1_5 (RFC 8017, 9.2 note 1), by hash algorithm index.
struct HashPrefix {
    const char* pszLog;
    BYTE ab[19];
    // Count of bytes used in ab, whose unused tail is zero. A count of 0 means no prefix, which
    // lets the caller supply a complete block.
    DWORD cb;
};

// The position in the table is the iHashAlgo value, so inserting or reordering entries changes the
// prefix a caller gets. Each cb must match the number of bytes listed beside it.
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
    return iHashAlgo < sizeof kHashPrefixes / sizeof kHashPrefixes[0] ? &kHashPrefixes[iHashAlgo]
                                                                      : nullptr;
}

// The key entry an index names, or null when the index is beyond the filled entries.
const MD_PRKEY* KeyAt(PCARD_DATA pCardData, BYTE bKeyIndex) {
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    // The filled count comes from the card's record and the array size is fixed, so both bound the
    // index.
    if (pMd == nullptr || bKeyIndex >= pMd->iPrKeyCount || bKeyIndex >= MD_MAX_PRKEYS)
        return nullptr;
    return &pMd->aPrKeys[bKeyIndex];
}

// The upper limit keeps a block within the CARDOS_MAX_MODULUS_BYTES buffer of CardOSSignData. Zero
// also covers a key entry with fewer than 8 modulus bits, because callers divide by 8.
bool ModulusOk(DWORD n) {
    return n != 0 && n <= CARDOS_MAX_MODULUS_BYTES;
}

// MANAGE SECURITY ENVIRONMENT, SET, with the key reference: 00 22 01 tmpl 03 83 01 kr.
template <size_t N>
DWORD SendMse(SCARDHANDLE hScard, BYTE bTemplate, BYTE bKeyRef, ResponseApdu<N>& rsp,
              const CommandHandling& handling) {
    CommandApdu cmd(0x00, 0x22, 0x01, bTemplate);
    const BYTE abData[] = {0x03, 0x83, 0x01, bKeyRef};
    cmd.Put(abData, sizeof abData);
    return SendCommand(hScard, cmd, rsp, handling);
}

// PERFORM SECURITY OPERATION around the n bytes of B, short form while Lc fits one byte,
// extended form (Lc and Le of two bytes) beyond. The padding indicator is a 00 in front of B.
void PutPsoBody(CommandApdu& cmd, const BYTE* pbBlock, DWORD n, bool bPaddingIndicator) {
    // The indicator counts towards Lc and can tip the form. For n = 128 with indicator the body is
    // 81, 00, the block, 80. For n = 256 with indicator it is 00 01 01, 00, the block, 01 01. At n
    // = 255 the indicator alone makes Lc 256 and forces the extended form.
    DWORD cbLc = bPaddingIndicator ? n + 1 : n;
    if (cbLc <= 0xFF) {
        cmd.Put((BYTE)cbLc);
        if (bPaddingIndicator) cmd.Put(0x00);
        cmd.Put(pbBlock, n);
        cmd.Put((BYTE)n);
    } else {
        // The leading 00 marks extended lengths for the whole command, so Le at the end needs just
        // two bytes. With n = 512 and an indicator the command comes to 4 + 3 + 1 + 512 + 2 = 522
        // bytes, exactly CommandApdu's capacity.
        const BYTE abLc[] = {0x00, (BYTE)(cbLc >> 8), (BYTE)cbLc};
        cmd.Put(abLc, sizeof abLc);
        if (bPaddingIndicator) cmd.Put(0x00);
        cmd.Put(pbBlock, n);
        cmd.Put((BYTE)(cbLc >> 8));
        cmd.Put((BYTE)cbLc);
    }
}

// Room for 00 01, the FF filler and 00 in front of the m prefix bytes and the c data bytes.
bool PaddedDataFits(DWORD m, DWORD c, DWORD n) {
    // The tests run in this order so that no subtraction wraps: n - 3 is taken once n is at least
    // 3, and n - m - 3 once m is known to fit. For n = 256 and m = 19, c may be at most 234.
    return n >= 3 && m <= n - 3 && c <= n - m - 3;
}

// PKCS #1 v1.5 block type 1 of n bytes: 00 01 FF.. 00 prefix data. With no prefix and data of
// exactly n bytes the data is the block. False when the data does not fit.
bool BuildSignatureBlock(const HashPrefix* prefix, const BYTE* pbData, DWORD c, DWORD n,
                         BYTE* pbBlock) {
    DWORD m = prefix != nullptr ? prefix->cb : 0;
    // Data as long as the modulus leaves no room for padding, so it is accepted only without a
    // prefix and taken as already padded.
    if (m == 0 && c == n) {
        memcpy(pbBlock, pbData, n);
        return true;
    }
    if (!PaddedDataFits(m, c, n)) return false;
    pbBlock[0] = 0x00;
    pbBlock[1] = 0x01;
    // The filler takes whatever is left. For a 256-byte modulus and SHA-256, m = 19 and c = 32
    // give 202 filler bytes, the 00 at 204, the prefix at 205 and the hash from 224 up to the end
    // at 256.
    DWORD cbFill = n - m - c - 3;
    memset(pbBlock + 2, 0xFF, cbFill);
    pbBlock[2 + cbFill] = 0x00;
    if (m != 0) memcpy(pbBlock + 3 + cbFill, prefix->ab, m);
    memcpy(pbBlock + 3 + cbFill + m, pbData, c);
    return true;
}

}  // namespace

// Applies the same acceptance test as BuildSignatureBlock without building anything or touching
// the card. The two must change together, or a length accepted here would be refused when signing.
bool CardOSSignDataFits(DWORD iHashAlgo, DWORD cbToBeSigned, DWORD cbModulus) {
    const HashPrefix* prefix = PrefixOf(iHashAlgo);
    const DWORD m = prefix != nullptr ? prefix->cb : 0;
    return (m == 0 && cbToBeSigned == cbModulus) || PaddedDataFits(m, cbToBeSigned, cbModulus);
}

// Selects the key's path, sets the key with MSE, then sends the cryptogram with PSO. The order
// matters because PSO names no key itself and works with the one MSE has set. The plaintext is
// returned in the card's byte order, whereas CardOSSignData reverses its result.
DWORD CardOSDecipherData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD dwKeySpec, DWORD cbToBeDec,
                         const BYTE* pbToBeDec, PDWORD pcbPlain, PBYTE pbPlain) {
    const char* tag = "CardOSDecipherData";
    CommandScope scope(tag, CommandScope::Entry::Plain);
    const MD_PRKEY* key = nullptr;
    if (pCardData == nullptr || pCardData->hScard == 0) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pCardData->hScard]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbToBeDec == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbToBeDec]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbPlain == nullptr || pcbPlain == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbPlain]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if ((key = KeyAt(pCardData, bKeyIndex)) == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [bKeyIndex]");
        return SCARD_E_INVALID_PARAMETER;
    }
    // The cryptogram must be exactly one modulus long: 256 bytes for a 2048-bit key.
    if (!ModulusOk(key->dwModulusBits / 8) || cbToBeDec != key->dwModulusBits / 8) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbToBeDec]");
        return SCARD_E_INVALID_PARAMETER;
    }

    const DWORD n = key->dwModulusBits / 8;
    // The record exists at this point, since KeyAt has just returned an entry from it.
    SCARDHANDLE hScard = MdCardData(pCardData)->hScard;
    DWORD dwResult = CardOSSelectFile(hScard, key->cbPath, key->pbPath);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile failed: [0x%02X]", (unsigned)dwResult);
        return dwResult;
    }

    // Both commands share this buffer; the PSO answer overwrites that of MSE, which carries
    // nothing needed later.
    ResponseApdu<CARDOS_RECV_DECIPHER> rsp;
    dwResult = SendMse(hScard, kTemplateConfidentiality, key->bKeyRef, rsp,
                       {.pszTag = tag, .pszPrefix = "MSE - "});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;
    CommandApdu cmd(0x00, 0x2A, 0x80, 0x86);
    // The indicator goes in front of the cryptogram for every key specification except
    // AT_SIGNATURE.
    PutPsoBody(cmd, pbToBeDec, n, dwKeySpec != AT_SIGNATURE);
    dwResult = SendCommand(hScard, cmd, rsp, {.pszTag = tag, .pszPrefix = "PSO - "});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;
    const DWORD k = rsp.DataLength();
    // The plaintext length is known only after the card has answered, so this check cannot come
    // earlier. On failure neither the output buffer nor *pcbPlain is changed.
    if (*pcbPlain < k) {
        LogMessage(MD_LOG_ERROR, tag, "Target buffer too small...[%d]<[%d]", (int)*pcbPlain,
                   (int)k);
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    *pcbPlain = k;
    memcpy(pbPlain, rsp.Data(), k);
    return SCARD_S_SUCCESS;
}

// Checks arguments and pads the data before the first card command, so a length that does not fit
// costs no exchange. A signature key then signs with its own template and operation; a key
// exchange key reaches the same private-key operation through DECIPHER.
DWORD CardOSSignData(PCARD_DATA pCardData, BYTE bKeyIndex, DWORD iHashAlgo, DWORD KeyType,
                     DWORD cbToBeSigned, const BYTE* pbToBeSigned, PDWORD pcbSignature,
                     PBYTE pbSignature) {
    const char* tag = "CardOSSignData";
    CommandScope scope(tag, CommandScope::Entry::Identified, "Exit API");
    const MD_PRKEY* key = nullptr;
    const HashPrefix* prefix = PrefixOf(iHashAlgo);
    WipedBuffer<CARDOS_MAX_MODULUS_BYTES> block;
    if (pbToBeSigned == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbToBeSigned]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pbSignature == nullptr || pcbSignature == nullptr) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pbSignature]");
        return SCARD_E_INVALID_PARAMETER;
    }
    if (KeyType != AT_KEYEXCHANGE && KeyType != AT_SIGNATURE) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [KeyType][%d]", (int)KeyType);
        return SCARD_E_INVALID_PARAMETER;
    }
    // The order of the conditions matters: key is assigned in the second one and dereferenced in
    // the third.
    if (pCardData == nullptr || (key = KeyAt(pCardData, bKeyIndex)) == nullptr ||
        !ModulusOk(key->dwModulusBits / 8)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [bKeyIndex]");
        return SCARD_E_INVALID_PARAMETER;
    }
    const DWORD n = key->dwModulusBits / 8;
    // A signature is always as long as the modulus, so the output size can be checked before
    // anything is sent.
    if (*pcbSignature < n) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [pcbSignature]");
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    if (!BuildSignatureBlock(prefix, pbToBeSigned, cbToBeSigned, n, block.ab)) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [cbToBeSigned][%d]", (int)cbToBeSigned);
        return SCARD_E_INVALID_PARAMETER;
    }

    SCARDHANDLE hScard = MdCardData(pCardData)->hScard;
    DWORD dwResult = CardOSSelectFile(hScard, key->cbPath, key->pbPath);
    if (dwResult != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, tag, "CardOSSelectFile failed: [0x%02X]", (unsigned)dwResult);
        return dwResult;
    }
    LogMessage(MD_LOG_TRACE, tag, "CardOSSelectFile OK: Mod = %x", (unsigned)n);

    const bool bSignature = KeyType == AT_SIGNATURE;
    LogMessage(MD_LOG_TRACE, tag,
               bSignature ? "MSE - AT_SIGNATURE [0x%02X]" : "MSE - AT_KEYEXCHANGE [0x%02X]",
               key->bKeyRef);
    ResponseApdu<CARDOS_RECV_SIGN> rsp;
    // The template must match the PSO below: signature for 9E 9A, confidentiality for 80 86.
    const BYTE bTemplate = bSignature ? kTemplateSignature : kTemplateConfidentiality;
    dwResult = SendMse(hScard, bTemplate, key->bKeyRef, rsp, {.pszTag = tag});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;

    LogMessage(MD_LOG_TRACE, tag, bSignature ? "PSO - AT_SIGNATURE" : "PSO - AT_KEYEXCHANGE");
    if (prefix != nullptr) LogMessage(MD_LOG_TRACE, tag, "%s", prefix->pszLog);
    // COMPUTE DIGITAL SIGNATURE, or DECIPHER as a raw private-key operation on the block.
    CommandApdu cmd(0x00, 0x2A, bSignature ? 0x9E : 0x80, bSignature ? 0x9A : 0x86);
    // DECIPHER expects the padding indicator, COMPUTE DIGITAL SIGNATURE takes the block alone.
    PutPsoBody(cmd, block.ab, n, !bSignature);
    LogMessage(MD_LOG_TRACE, tag, "Data TBS:");
    LogHexDump((LONG)cmd.Length(), cmd.Bytes());
    dwResult = SendCommand(hScard, cmd, rsp, {.pszTag = tag});
    if (dwResult != SCARD_S_SUCCESS) return dwResult;
    // The loop below reads exactly n bytes, so a shorter answer must stop here.
    if (rsp.DataLength() < n) {
        LogMessage(MD_LOG_ERROR, tag, "Signature too short: [%d]<[%d]", (int)rsp.DataLength(),
                   (int)n);
        return SCARD_E_UNEXPECTED;
    }
    *pcbSignature = n;
    // The card returns the signature with its most significant byte first, while CryptoAPI callers
    // expect the least significant first. For n = 256, output byte 0 is card byte 255.
    for (DWORD i = 0; i < n; ++i)
        pbSignature[i] = rsp.Data()[n - 1 - i];
    return SCARD_S_SUCCESS;
}
