/*
 * Assembles command APDUs in a fixed buffer, exchanges them with the card and reduces each answer
 * to one return code. The constructor writes the four header bytes and the Put calls append behind
 * them, so call order is byte order on the wire. SendCommandTo passes the command to Transmit,
 * then judges the status word at the end of the response by the caller's handling.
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
    // Subtracting from kCapacity avoids a sum that could wrap for a huge cb; m_cb never exceeds
    // kCapacity. A run that does not fit is dropped whole, and m_overflow stays set even if a
    // later, shorter write fits.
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

namespace {

// The first match wins, so a rule with a narrow mask must stand before a wider one that covers it.
const StatusRule* FindRule(std::span<const StatusRule> rules, WORD sw) {
    for (const StatusRule& rule : rules)
        if ((sw & rule.mask) == rule.sw) return &rule;
    return nullptr;
}

LONG Transmit(SCARDHANDLE hScard, const CommandApdu& cmd, BYTE* pbResponse, DWORD cbResponse,
              DWORD* pcbResponse) {
    *pcbResponse = 0;
    if (!cmd.Ok()) return SCARD_E_INVALID_PARAMETER;
    DWORD cbReceived = cbResponse;
    LONG lResult = SCardTransmit(hScard, &g_rgSCardT1Pci, cmd.Bytes(), cmd.Length(), nullptr,
                                 pbResponse, &cbReceived);
    // Otherwise the count stays 0, which StatusWordOf turns into status 0, a refusal.
    if (lResult == SCARD_S_SUCCESS && cbReceived <= cbResponse) *pcbResponse = cbReceived;
    return lResult;
}

}  // namespace

DWORD SendCommandTo(SCARDHANDLE hScard, const CommandApdu& cmd, BYTE* pbResponse, DWORD cbResponse,
                    DWORD* pcbResponse, const CommandHandling& handling) {
    LONG lSend = Transmit(hScard, cmd, pbResponse, cbResponse, pcbResponse);
    if (lSend != SCARD_S_SUCCESS) {
        LogMessage(MD_LOG_ERROR, handling.pszTag, "%sSCardTransmit errorcode: [0x%02X]",
                   handling.pszPrefix, (unsigned)lSend);
        return (DWORD)lSend;
    }
    const WORD sw = StatusWordOf(pbResponse, *pcbResponse);
    if (sw == SW_SUCCESS) return SCARD_S_SUCCESS;
    const StatusRule* rule = FindRule(handling.rules, sw);
    if (rule != nullptr && rule->pszLine != nullptr)
        LogMessage(MD_LOG_ERROR, handling.pszTag, "%s", rule->pszLine);
    else
        LogMessage(handling.iRefusedType, handling.pszTag, "%s%s: [0x%02X][0x%02X]",
                   handling.pszPrefix, handling.pszRefused, (unsigned)(sw >> 8),
                   (unsigned)(sw & 0xFF));
    return rule != nullptr ? rule->dwCode : handling.dwRefused;
}

CommandScope::CommandScope(const char* pszTag, Entry entry, const char* pszExit)
    : m_pszTag(pszTag), m_pszExit(pszExit) {
    if (entry == Entry::Identified)
        LogEnter(pszTag);
    else
        LogMessage(MD_LOG_TRACE, pszTag, "Enter API...");
}

CommandScope::~CommandScope() {
    LogMessage(MD_LOG_TRACE, m_pszTag, "%s", m_pszExit);
}
