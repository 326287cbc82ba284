/*
 * Builds command bytes in a fixed buffer, where an append that does not fit is dropped whole and
 * flagged, and exchanges them with the card.
 */
#include "cardos_apdu.h"

#include <string.h>

CommandApdu::CommandApdu(BYTE cla, BYTE ins, BYTE p1, BYTE p2) {
    Put(cla);
    Put(ins);
    Put(p1);
    Put(p2);
}

void CommandApdu::Put(BYTE b) {
    if (m_cb >= kCapacity) {
        m_overflow = true;
        return;
    }
    m_buf.ab[m_cb++] = b;
}

void CommandApdu::Put(const BYTE* pb, DWORD cb) {
    // Comparing with the room left cannot wrap, since m_cb stays at or below kCapacity.
    if (cb > kCapacity - m_cb) {
        m_overflow = true;
        return;
    }
    if (cb != 0) memcpy(m_buf.ab + m_cb, pb, cb);
    m_cb += cb;
}

void CommandApdu::PutFill(BYTE b, DWORD cb) {
    if (cb > kCapacity - m_cb) {
        m_overflow = true;
        return;
    }
    memset(m_buf.ab + m_cb, b, cb);
    m_cb += cb;
}

LONG TransmitRaw(SCARDHANDLE hScard, const CommandApdu& cmd, BYTE* pbResponse, DWORD cbReceive,
                 DWORD* pcbResponse) {
    *pcbResponse = cbReceive;
    LONG lResult = SCardTransmit(hScard, &g_rgSCardT1Pci, cmd.Bytes(), cmd.Length(), nullptr,
                                 pbResponse, pcbResponse);
    // A zero length makes Status() return 0, so a failed exchange cannot show the status of an
    // earlier one.
    if (lResult != SCARD_S_SUCCESS || *pcbResponse > cbReceive) *pcbResponse = 0;
    return lResult;
}
