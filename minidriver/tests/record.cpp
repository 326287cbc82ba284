/*
 * Fills an MD_CARD_DATA by hand and attaches it to the host in place of a loaded one. The record
 * and the byte strings it points to come from HostAllocator, so the minidriver's own
 * DeleteCardContext can release the strings.
 */
#include "record.h"

#include <string.h>

#include "md_context.h"

namespace romini_test {

Record::Record(Host& host) : m_host(host) {
    m_pMd = (PMD_CARD_DATA)HostAllocator::Alloc(sizeof(MD_CARD_DATA));
    memset(m_pMd, 0, sizeof *m_pMd);
    m_pMd->bInitialized = 1;
    m_pMd->hSCardCtx = host->hSCardCtx;
    m_pMd->hScard = host->hScard;
    host->pvVendorSpecific = m_pMd;
}

// The contents go first, while the record is still attached, then the record itself. Clearing the
// pointer tells the host that no context is left to delete. The host must outlive this object.
Record::~Record() {
    DeleteCardContext(&m_host.Data());
    HostAllocator::Free(m_pMd);
    m_host->pvVendorSpecific = nullptr;
}

PBYTE Record::Copy(const Bytes& bytes) {
    // Empty input becomes a null pointer with length zero, the same form a loaded PIN without a
    // path has.
    if (bytes.empty()) return nullptr;
    PBYTE pb = (PBYTE)HostAllocator::Alloc(bytes.size());
    memcpy(pb, bytes.data(), bytes.size());
    return pb;
}

MD_PIN& Record::AddPin(DWORD dwFlags, DWORD dwMaxLength, BYTE bRef, BYTE bPad, const Bytes& path) {
    // Takes the next unused entry and raises the count. Callers must stay within the array, and
    // can set further fields through the returned reference.
    MD_PIN& pin = m_pMd->aPins[m_pMd->iPinCount++];
    pin.dwPinId = MD_USER_PIN_ID;
    pin.dwPinFlags = dwFlags;
    pin.dwPinMaxLength = dwMaxLength;
    pin.bPinRef = bRef;
    pin.bPadChar = bPad;
    pin.pbPath = Copy(path);
    pin.cbPath = (DWORD)path.size();
    return pin;
}

MD_PRKEY& Record::AddKey(const Bytes& id, DWORD dwUsage, BYTE bRef, DWORD dwBits,
                         const Bytes& path) {
    MD_PRKEY& key = m_pMd->aPrKeys[m_pMd->iPrKeyCount++];
    key.pbId = Copy(id);
    key.cbId = (DWORD)id.size();
    key.dwUsage = dwUsage;
    key.bKeyRef = bRef;
    key.dwModulusBits = dwBits;
    key.pbPath = Copy(path);
    key.cbPath = (DWORD)path.size();
    return key;
}

MD_CERT& Record::AddCert(const Bytes& id, const Bytes& der) {
    MD_CERT& cert = m_pMd->aCerts[m_pMd->iCertCount++];
    cert.pbId = Copy(id);
    cert.cbId = (DWORD)id.size();
    cert.pbCert = Copy(der);
    cert.cbCert = (LONG)der.size();
    return cert;
}

}  // namespace romini_test
