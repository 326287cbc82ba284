// Pairing of certificates (containers) with private keys.
#include "key_usage.h"

#include <string.h>

#include "md_card_data.h"
#include "md_log.h"

namespace {

// The lengths are tested first because an empty iD has no block to read a byte from.
bool SameFirstIdByte(const MD_CERT& cert, const MD_PRKEY& key) {
    return cert.cbId != 0 && key.cbId != 0 && cert.pbId[0] == key.pbId[0];
}

bool SameWholeId(const MD_CERT& cert, const MD_PRKEY& key) {
    return cert.cbId != 0 && cert.cbId == key.cbId && memcmp(cert.pbId, key.pbId, cert.cbId) == 0;
}

// The keys a certificate pairs with. A key carrying the certificate's whole iD is its own key:
// an imported key's iD is a 20-byte hash that may share its first byte with another key's iD.
// Only when no key carries the whole iD does the first byte decide, as it always has for cards
// with one-byte iDs.
class CertKeys {
  public:
    // All keys are scanned before Pairs can be asked, since one whole match switches off
    // first-byte pairing for every key. With a certificate iD 45 A1 and keys 45 A1 and 45 B2, only
    // the first pairs; with keys 45 B2 and 45 C3, both do.
    CertKeys(const MD_CARD_DATA& md, const MD_CERT& cert) : m_md(md), m_cert(cert) {
        for (int k = 0; k < KeyCount(); ++k)
            m_bWholeId = m_bWholeId || SameWholeId(cert, md.aPrKeys[k]);
    }
    // Clamped to the table size, so an index below this count is valid in aPrKeys. Pairs relies on
    // that and does not check k itself.
    int KeyCount() const {
        return m_md.iPrKeyCount < MD_MAX_PRKEYS ? m_md.iPrKeyCount : MD_MAX_PRKEYS;
    }
    bool Pairs(int k) const {
        const MD_PRKEY& key = m_md.aPrKeys[k];
        return m_bWholeId ? SameWholeId(m_cert, key) : SameFirstIdByte(m_cert, key);
    }

  private:
    // Held by reference: the object must not outlive the card record or see its tables emptied.
    const MD_CARD_DATA& m_md;
    const MD_CERT& m_cert;
    bool m_bWholeId = false;
};

// What a single matching key makes of its container, by the usages it has.
struct UsageCase {
    bool bExchange;
    bool bSignature;
    bool bSignatureContainer;
    const char* pszLine;
};

// The rows cover the four combinations of the two usages, so exactly one applies to a key.
const UsageCase kUsageCases[] = {
    {true, true, false, "KU: One Match found: Case 1"},
    {true, false, false, "KU: One Match found: Case 2"},
    {false, true, true, "KU: One Match found: Case 3"},
    {false, false, false, "KU: One Match found: Case 4"},
};

// A usage of 0x204 has no bit in 0x122 but two in 0x20C, so Case 3 sets dwSigKeyBits. Adding 0x20
// makes it 0x224, which meets both masks, and Case 1 sets dwKxKeyBits instead.
void ApplySingleMatch(const MD_PRKEY& key, MD_CERT* pCert) {
    const bool bExchange = (key.dwUsage & KEY_USAGE_EXCHANGE) != 0;
    const bool bSignature = (key.dwUsage & KEY_USAGE_SIGNATURE) != 0;
    for (const UsageCase& c : kUsageCases) {
        if (c.bExchange != bExchange || c.bSignature != bSignature) continue;
        LogMessage(MD_LOG_TRACE, "AddKeyUsage", "%s", c.pszLine);
        if (c.bSignatureContainer)
            pCert->dwSigKeyBits = key.dwModulusBits;
        else
            pCert->dwKxKeyBits = key.dwModulusBits;
        return;
    }
}

}  // namespace

DWORD AddKeyUsage(PCARD_DATA pCardData) {
    const char* tag = "AddKeyUsage";
    LogEnter(tag);
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    for (int i = 0; i < pMd->iCertCount && i < MD_MAX_CERTS; ++i) {
        MD_CERT& cert = pMd->aCerts[i];
        const CertKeys keys(*pMd, cert);
        int iMatches = 0;
        const MD_PRKEY* last = nullptr;
        for (int k = 0; k < keys.KeyCount(); ++k) {
            if (!keys.Pairs(k)) continue;
            ++iMatches;
            last = &pMd->aPrKeys[k];
        }
        // Both sizes are cleared first, because a single match sets just one of them and no match
        // sets neither; a repeated call would otherwise keep old values.
        cert.dwSigKeyBits = 0;
        cert.dwKxKeyBits = 0;
        if (iMatches == 0) {
            LogMessage(MD_LOG_TRACE, tag, "KU: No Match found.");
        } else if (iMatches == 1) {
            LogMessage(MD_LOG_TRACE, tag, "KU: One Match found.");
            ApplySingleMatch(*last, &cert);
        } else {
            if (iMatches == 2)
                LogMessage(MD_LOG_TRACE, tag, "KU: Two Matches found.");
            else
                LogMessage(MD_LOG_TRACE, tag, "KU: More Matches found: [%d]", iMatches);
            // With several matches the usages are not consulted: the last paired key in table
            // order gives the size.
            cert.dwKxKeyBits = last->dwModulusBits;
        }
        LogMessage(MD_LOG_TRACE, tag, "CDF [%d]: Sig [%d], keyExch [%d]", i, (int)cert.dwSigKeyBits,
                   (int)cert.dwKxKeyBits);
    }
    return 0;
}

DWORD GetKeyIndexByUsage(PCARD_DATA pCardData, BYTE bContainerIndex, DWORD dwKeySpec,
                         PBYTE pbKeyIndex) {
    const char* tag = "GetKeyIndexByUsage";
    PMD_CARD_DATA pMd = MdCardData(pCardData);
    // The index must lie below the filled count and also inside the table, as it is used on aCerts
    // directly.
    if (bContainerIndex >= pMd->iCertCount || bContainerIndex >= MD_MAX_CERTS) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [bContainerIndex]");
        return SCARD_E_NO_KEY_CONTAINER;
    }
    if (dwKeySpec != AT_KEYEXCHANGE && dwKeySpec != AT_SIGNATURE) {
        LogMessage(MD_LOG_ERROR, tag, "Invalid parameter [dwKeySpec]");
        return SCARD_E_INVALID_PARAMETER;
    }
    const DWORD dwMask = dwKeySpec == AT_KEYEXCHANGE ? KEY_USAGE_EXCHANGE : KEY_USAGE_SIGNATURE;
    const CertKeys keys(*pMd, pMd->aCerts[bContainerIndex]);
    for (int k = 0; k < keys.KeyCount(); ++k) {
        // One bit of the mask is enough. With paired keys 0 and 1 of usage 0x204 and 0x22,
        // AT_KEYEXCHANGE skips key 0 (0x204 & 0x122 = 0) and returns index 1. *pbKeyIndex is
        // written only on success.
        if (keys.Pairs(k) && (pMd->aPrKeys[k].dwUsage & dwMask) != 0) {
            *pbKeyIndex = (BYTE)k;
            return 0;
        }
    }
    LogMessage(MD_LOG_ERROR, tag, "No PRKDF found.");
    return SCARD_E_NO_KEY_CONTAINER;
}
