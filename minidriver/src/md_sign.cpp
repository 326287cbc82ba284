// Signing and decryption entry points: the host's request is checked, the container's private
// key found, the hash code chosen, and the card work left to the CardOS command layer.
#include <string.h>

#include "cardos.h"
#include "key_usage.h"
#include "md_card_data.h"
#include "md_entry.h"
#include "md_log.h"
#include "md_memory.h"

namespace {

const char kSignTag[] = "CardSignData()";
const char kDecryptTag[] = "CardRSADecrypt()";

// The signature buffer handed to the host and the decryption buffers bound the key sizes.
constexpr DWORD kSignatureBufferBytes = 512;
constexpr DWORD kDecryptBufferBytes = 256;

// One row per hash code: the CAPI algorithm, the PKCS #1 padding name and their log lines.
struct HashRow {
    DWORD dwHashCode;
    ALG_ID aiHashAlg;
    const char* pszAlgLog;
    const WCHAR* pwszAlgId;
    const char* pszAlgIdLog;
};

const HashRow kHashRows[] = {
    {HASH_ALGO_NONE, CALG_SSL3_SHAMD5, "pInfo->aiHashAlg: CALG_SSL3_SHAMD5 -> HASH_ALGO_NONE",
     nullptr, nullptr},
    {HASH_ALGO_MD2, CALG_MD2, "pInfo->aiHashAlg: HASH_ALGO_MD2", VX_W("MD2"),
     "PkcsPadInfo->pszAlgId = MD2: CMD PKCS#1 Sign..."},
    {HASH_ALGO_MD4, CALG_MD4, "pInfo->aiHashAlg: HASH_ALGO_MD4", VX_W("MD4"),
     "PkcsPadInfo->pszAlgId = MD4: CMD PKCS#1 Sign..."},
    {HASH_ALGO_MD5, CALG_MD5, "pInfo->aiHashAlg: HASH_ALGO_MD5", VX_W("MD5"),
     "PkcsPadInfo->pszAlgId = MD5: CMD PKCS#1 Sign..."},
    {HASH_ALGO_SHA1, CALG_SHA1, "pInfo->aiHashAlg: HASH_ALGO_SHA1", VX_W("SHA1"),
     "PkcsPadInfo->pszAlgId = SHA1: CMD PKCS#1 Sign..."},
    {HASH_ALGO_SHA_256, CALG_SHA_256, "pInfo->aiHashAlg: HASH_ALGO_SHA_256", VX_W("SHA256"),
     "PkcsPadInfo->pszAlgId = SHA256: CMD PKCS#1 Sign..."},
    {HASH_ALGO_SHA_384, CALG_SHA_384, "pInfo->aiHashAlg: HASH_ALGO_SHA_384", VX_W("SHA384"),
     "PkcsPadInfo->pszAlgId = SHA384: CMD PKCS#1 Sign..."},
    {HASH_ALGO_SHA_512, CALG_SHA_512, "pInfo->aiHashAlg: HASH_ALGO_SHA_512", VX_W("SHA512"),
     "PkcsPadInfo->pszAlgId = SHA512: CMD PKCS#1 Sign..."},
};

const HashRow* RowByAlg(ALG_ID aiHashAlg) {
    for (const HashRow& row : kHashRows)
        if (row.aiHashAlg == aiHashAlg) return &row;
    return nullptr;
}

// Hash code of a PKCS #1 padding record; SCARD_E_UNSUPPORTED_FEATURE for a name not listed.
DWORD HashCodeOfPkcs1(const BCRYPT_PKCS1_PADDING_INFO* pPad, PDWORD pdwHashCode) {
    if (pPad->pszAlgId == nullptr) {
        LogMessage(MD_LOG_TRACE, kSignTag, "PkcsPadInfo->pszAlgId = NULL: CMD PKCS#1 Sign...");
        *pdwHashCode = HASH_ALGO_NONE;
        return 0;
    }
    for (const HashRow& row : kHashRows) {
        if (row.pwszAlgId == nullptr || vx_wcscmp(row.pwszAlgId, pPad->pszAlgId) != 0) continue;
        LogMessage(MD_LOG_TRACE, kSignTag, "%s", row.pszAlgIdLog);
        *pdwHashCode = row.dwHashCode;
        return 0;
    }
    LogMessage(MD_LOG_ERROR, kSignTag, "[PkcsPadInfo->pszAlgId] unsupported...");
    return SCARD_E_UNSUPPORTED_FEATURE;
}

// Hash code from the padding information of a request whose aiHashAlg is not in the table.
DWORD HashCodeOfPadding(PCARD_SIGNING_INFO pInfo, PDWORD pdwHashCode) {
    if ((pInfo->dwSigningFlags & CARD_PADDING_INFO_PRESENT) == 0) {
        LogMessage(MD_LOG_ERROR, kSignTag, "[pInfo->pPaddingInfo] unsupported...[%d][%d]",
                   (int)pInfo->aiHashAlg, (int)pInfo->dwPaddingType);
        return SCARD_E_UNSUPPORTED_FEATURE;
    }
    LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwSigningFlags: CARD_PADDING_INFO_PRESENT");
    if (pInfo->pPaddingInfo == nullptr) {
        LogMessage(MD_LOG_ERROR, kSignTag, "Invalid parameter [pInfo->pPaddingInfo]");
        return SCARD_E_INVALID_PARAMETER;
    }
    *pdwHashCode = HASH_ALGO_NONE;
    switch (pInfo->dwPaddingType) {
        case CARD_PADDING_NONE:
            LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwPaddingType: CARD_PADDING_NONE");
            return 0;
        case CARD_PADDING_PKCS1:
            LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwPaddingType: CARD_PADDING_PKCS1");
            return HashCodeOfPkcs1((const BCRYPT_PKCS1_PADDING_INFO*)pInfo->pPaddingInfo,
                                   pdwHashCode);
        case CARD_PADDING_PSS:
            // Signed as a type-1 block like any request without a hash code.
            LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwPaddingType: CARD_PADDING_PSS");
            return 0;
        default:
            LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwPaddingType: UNSUPPORTED [%d]",
                       (int)pInfo->dwPaddingType);
            return 0;
    }
}

// The request's own fields, checked in a fixed order so that the log names the first bad one;
// 0 when they pass.
DWORD CheckSignRequest(PMD_CARD_DATA pMd, PCARD_SIGNING_INFO pInfo) {
    if (pInfo == nullptr)
        return RefuseCall(kSignTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pInfo]");
    if (pInfo->dwVersion != 1 && pInfo->dwVersion != 2) {
        LogMessage(MD_LOG_ERROR, kSignTag, "Invalid parameter [pInfo->dwVersion][0x%X]",
                   (unsigned)pInfo->dwVersion);
        LogExit(kSignTag, ERROR_REVISION_MISMATCH);
        return ERROR_REVISION_MISMATCH;
    }
    if (pInfo->pbData == nullptr)
        return RefuseCall(kSignTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pInfo->pbData]");
    if (pInfo->bContainerIndex >= pMd->iCertCount)
        return RefuseCall(kSignTag, SCARD_E_NO_KEY_CONTAINER,
                          "Invalid parameter [pInfo->bContainerIndex]");
    LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->bContainerIndex = [%d]", pInfo->bContainerIndex);
    if (pInfo->dwKeySpec != AT_KEYEXCHANGE && pInfo->dwKeySpec != AT_SIGNATURE)
        return RefuseCall(kSignTag, SCARD_E_INVALID_PARAMETER,
                          "Invalid parameter [pInfo->dwKeySpec]");
    if (pInfo->dwSigningFlags == 0xFFFFFFFF)
        return RefuseCall(kSignTag, SCARD_E_INVALID_PARAMETER,
                          "Invalid parameter [pInfo->dwSigningFlags]");
    return 0;
}

// The hash code of the request, from aiHashAlg or else the padding information; 0 when one
// was found.
DWORD ChooseHashCode(PCARD_SIGNING_INFO pInfo, PDWORD pdwHashCode) {
    if (pInfo->aiHashAlg == 0xFFFFFFFF) {
        LogMessage(MD_LOG_ERROR, kSignTag, "Invalid parameter [pInfo->aiHashAlg][0x%X]",
                   (unsigned)pInfo->aiHashAlg);
        return SCARD_E_INVALID_PARAMETER;
    }
    // A known hash algorithm wins over any padding information.
    const HashRow* row = RowByAlg(pInfo->aiHashAlg);
    if (row != nullptr) {
        LogMessage(MD_LOG_TRACE, kSignTag, "%s", row->pszAlgLog);
        *pdwHashCode = row->dwHashCode;
        return 0;
    }
    return HashCodeOfPadding(pInfo, pdwHashCode);
}

// The signature block from the host, signed by the card. Any failure of the card work is
// SCARD_E_UNEXPECTED (its own code goes to the log only) and releases the block, so the host is
// never left with an unfilled allocation.
DWORD SignIntoHostBlock(PCARD_DATA pCardData, PCARD_SIGNING_INFO pInfo, BYTE bKeyIndex,
                        DWORD dwHashCode) {
    pInfo->cbSignedData = kSignatureBufferBytes;
    pInfo->pbSignedData = (PBYTE)pCardData->pfnCspAlloc(kSignatureBufferBytes);
    if (pInfo->pbSignedData == nullptr) {
        LogMessage(MD_LOG_ERROR, kSignTag, "pCardData->pfnCspAlloc Failed");
        return SCARD_E_UNEXPECTED;
    }
    DWORD dwStatus =
        CardOSSignData(pCardData, bKeyIndex, dwHashCode, pInfo->dwKeySpec, pInfo->cbData,
                       pInfo->pbData, &pInfo->cbSignedData, pInfo->pbSignedData);
    if (dwStatus == 0) return 0;
    LogMessage(MD_LOG_ERROR, kSignTag, "CardOSSignData Failed [0x%X]", (unsigned)dwStatus);
    pCardData->pfnCspFree(pInfo->pbSignedData);
    pInfo->pbSignedData = nullptr;
    pInfo->cbSignedData = 0;
    return SCARD_E_UNEXPECTED;
}

// Data that, with the hash code's prefix, does not fit the key's PKCS #1 block is the host's
// error, refused before the card is used. A key without a modulus is the card's fault and is
// left to the command layer, which refuses it.
DWORD CheckDataFitsBlock(PCARD_SIGNING_INFO pInfo, DWORD dwHashCode, DWORD cbModulus) {
    if (cbModulus == 0 || CardOSSignDataFits(dwHashCode, pInfo->cbData, cbModulus)) return 0;
    LogMessage(MD_LOG_ERROR, kSignTag, "Invalid parameter [pInfo->cbData][%d]", (int)pInfo->cbData);
    return SCARD_E_INVALID_PARAMETER;
}

DWORD SignData(PCARD_DATA pCardData, PCARD_SIGNING_INFO pInfo) {
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    DWORD dwStatus = CheckSignRequest(pMd, pInfo);
    if (dwStatus != 0) return dwStatus;
    BYTE bKeyIndex = 0;
    if (GetKeyIndexByUsage(pCardData, pInfo->bContainerIndex, pInfo->dwKeySpec, &bKeyIndex) != 0)
        return RefuseCall(kSignTag, SCARD_E_UNEXPECTED, "Error getting iKeyIndex...");
    LogMessage(MD_LOG_TRACE, kSignTag, "CONT Index = [%02x] <> PRK Index = [%02x]",
               pInfo->bContainerIndex, bKeyIndex);
    const DWORD dwModulusBits = pMd->aPrKeys[bKeyIndex].dwModulusBits;
    if (dwModulusBits > kSignatureBufferBytes * 8) {
        LogMessage(MD_LOG_ERROR, kSignTag, "Key too long [%d]", (int)dwModulusBits);
        LogExit(kSignTag, SCARD_E_INVALID_PARAMETER);
        return SCARD_E_INVALID_PARAMETER;
    }
    if ((pInfo->dwSigningFlags & CARD_BUFFER_SIZE_ONLY) != 0) {
        LogMessage(MD_LOG_TRACE, kSignTag, "pInfo->dwSigningFlags: CARD_BUFFER_SIZE_ONLY");
        pInfo->cbSignedData = dwModulusBits / 8;
        LogExit(kSignTag, 0);
        return 0;
    }
    DWORD dwHashCode = HASH_ALGO_NONE;
    dwStatus = ChooseHashCode(pInfo, &dwHashCode);
    if (dwStatus == 0) dwStatus = CheckDataFitsBlock(pInfo, dwHashCode, dwModulusBits / 8);
    if (dwStatus == 0) dwStatus = SignIntoHostBlock(pCardData, pInfo, bKeyIndex, dwHashCode);
    LogExit(kSignTag, dwStatus);
    return dwStatus;
}

// The request's own fields, checked in a fixed order so that the log names the first bad one;
// 0 when they pass.
DWORD CheckDecryptRequest(PCARD_RSA_DECRYPT_INFO pInfo) {
    if (pInfo == nullptr)
        return RefuseCall(kDecryptTag, SCARD_E_INVALID_PARAMETER, "Invalid parameter [pInfo]");
    if (pInfo->dwVersion != 1 && pInfo->dwVersion != 2)
        return RefuseCall(kDecryptTag, ERROR_REVISION_MISMATCH,
                          "Invalid parameter [pInfo->dwVersion]");
    if (pInfo->dwKeySpec != AT_KEYEXCHANGE)
        return RefuseCall(kDecryptTag, SCARD_E_INVALID_PARAMETER,
                          "Invalid parameter [pInfo->dwKeySpec]");
    if (pInfo->pbData == nullptr)
        return RefuseCall(kDecryptTag, SCARD_E_INVALID_PARAMETER,
                          "Invalid parameter [pInfo->pbData]");
    return 0;
}

DWORD Decrypt(PCARD_DATA pCardData, PCARD_RSA_DECRYPT_INFO pInfo) {
    WipedBuffer<kDecryptBufferBytes> in;
    WipedBuffer<kDecryptBufferBytes> out;
    DWORD dwStatus = CheckDecryptRequest(pInfo);
    if (dwStatus != 0) return dwStatus;
    BYTE bKeyIndex = 0;
    if (GetKeyIndexByUsage(pCardData, pInfo->bContainerIndex, AT_KEYEXCHANGE, &bKeyIndex) != 0)
        return RefuseCall(kDecryptTag, SCARD_E_UNEXPECTED, "Error getting iKeyIndex...");
    const DWORD dwModulusBits = MdCardData(pCardData)->aPrKeys[bKeyIndex].dwModulusBits;
    const DWORD cbModulus = dwModulusBits / 8;
    LogMessage(MD_LOG_TRACE, kDecryptTag,
               "CONT Index = [%02x] <> PRK Index = [%02x] : Modulus = 0x%X", pInfo->bContainerIndex,
               bKeyIndex, (unsigned)cbModulus);
    if (cbModulus > kDecryptBufferBytes) {
        LogMessage(MD_LOG_ERROR, kDecryptTag, "Key too long [%d]", (int)dwModulusBits);
        LogExit(kDecryptTag, SCARD_E_INVALID_PARAMETER);
        return SCARD_E_INVALID_PARAMETER;
    }
    if (pInfo->cbData != cbModulus) {
        LogMessage(MD_LOG_ERROR, kDecryptTag, "Invalid parameter [pInfo->cbData][%d]",
                   (int)pInfo->cbData);
        LogExit(kDecryptTag, SCARD_E_INVALID_PARAMETER);
        return SCARD_E_INVALID_PARAMETER;
    }
    LogMessage(MD_LOG_TRACE, kDecryptTag, "pInfo->bContainerIndex = [%d]", pInfo->bContainerIndex);
    for (DWORD i = 0; i < cbModulus; ++i)
        in.ab[i] = pInfo->pbData[cbModulus - 1 - i];
    DWORD cbOut = kDecryptBufferBytes;
    dwStatus =
        CardOSDecipherData(pCardData, bKeyIndex, AT_KEYEXCHANGE, cbModulus, in.ab, &cbOut, out.ab);
    if (dwStatus != 0) {
        LogMessage(MD_LOG_ERROR, kDecryptTag, "CardOSDecipherData Failed [0x%X]",
                   (unsigned)dwStatus);
        LogExit(kDecryptTag, SCARD_E_UNEXPECTED);
        return SCARD_E_UNEXPECTED;
    }
    for (DWORD i = 0; i < cbModulus; ++i)
        pInfo->pbData[i] = out.ab[cbModulus - 1 - i];
    LogExit(kDecryptTag, 0);
    return 0;
}

}  // namespace

DWORD WINAPI CardSignData(PCARD_DATA pCardData, PCARD_SIGNING_INFO pInfo) {
    if (DWORD dwStatus = EnterCardCall(kSignTag, pCardData); dwStatus != 0) return dwStatus;
    return SignData(pCardData, pInfo);
}

DWORD WINAPI CardRSADecrypt(PCARD_DATA pCardData, PCARD_RSA_DECRYPT_INFO pInfo) {
    if (DWORD dwStatus = EnterCardCall(kDecryptTag, pCardData); dwStatus != 0) return dwStatus;
    return Decrypt(pCardData, pInfo);
}
