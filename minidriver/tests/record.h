// A state record filled by hand, for testing the command layer and key usage without a load.
#pragma once

#include "host.h"
#include "md_card_data.h"

namespace romini_test {

class Record {
  public:
    explicit Record(Host& host);
    ~Record();
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    PMD_CARD_DATA operator->() { return m_pMd; }
    MD_PIN& AddPin(DWORD dwFlags, DWORD dwMaxLength, BYTE bRef, BYTE bPad, const Bytes& path);
    MD_PRKEY& AddKey(const Bytes& id, DWORD dwUsage, BYTE bRef, DWORD dwBits, const Bytes& path);
    MD_CERT& AddCert(const Bytes& id, const Bytes& der);

  private:
    PBYTE Copy(const Bytes& bytes);

    Host& m_host;
    PMD_CARD_DATA m_pMd;
};

}  // namespace romini_test
