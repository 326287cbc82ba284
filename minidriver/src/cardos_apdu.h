// Transport of the CardOS command layer: APDU assembly, SCardTransmit over T=1, status words.
#pragma once

#include <span>

#include "cardmod.h"
#include "md_log.h"
#include "md_memory.h"

#define SW_SUCCESS 0x9000

// Receive buffer sizes handed to SCardTransmit, by command family.
#define CARDOS_RECV_SMALL 256     // GET DATA, SELECT, VERIFY, CHANGE REFERENCE DATA
#define CARDOS_RECV_READ 1024     // READ BINARY
#define CARDOS_RECV_SIGN 1024     // MSE and PSO of a signature
#define CARDOS_RECV_DECIPHER 512  // MSE and PSO of a decipherment

// Command APDU under construction. Writes past the end are dropped and remembered, so a caller
// checks Ok() once before sending. The bytes are wiped when it goes (a VERIFY carries a PIN).
class CommandApdu {
  public:
    // Largest command: PSO in extended form with padding indicator for a 4096-bit key.
    static constexpr DWORD kCapacity = 4 + 3 + 1 + 512 + 2;

    CommandApdu(BYTE cla, BYTE ins, BYTE p1, BYTE p2);
    void Put(BYTE b);
    void Put(const BYTE* pb, DWORD cb);
    void PutFill(BYTE b, DWORD cb);
    bool Ok() const { return !m_overflow; }
    const BYTE* Bytes() const { return m_buf.ab; }
    DWORD Length() const { return m_cb; }

  private:
    WipedBuffer<kCapacity> m_buf;
    DWORD m_cb = 0;
    bool m_overflow = false;
};

// SW1 SW2 at the end of a response, or 0 when it holds fewer than two bytes.
inline WORD StatusWordOf(const BYTE* pbResponse, DWORD cbResponse) {
    return cbResponse < 2 ? 0
                          : (WORD)((pbResponse[cbResponse - 2] << 8) | pbResponse[cbResponse - 1]);
}

// One response APDU: data bytes then SW1 SW2, wiped when it goes (a decipherment's answer is
// plaintext).
template <size_t N>
struct ResponseApdu {
    WipedBuffer<N> buf;
    DWORD cb = 0;
    WORD Status() const { return StatusWordOf(buf.ab, cb); }
    DWORD DataLength() const { return cb < 2 ? 0 : cb - 2; }
    const BYTE* Data() const { return buf.ab; }
};

// A refused status word a command knows: the code it gives and, when not null, the line written
// in place of the usual one.
struct StatusRule {
    WORD sw;
    WORD mask;
    DWORD dwCode;
    const char* pszLine;
};

// How one command is logged and judged. Only 90 00 is success. A transmission failure writes
// "<prefix>SCardTransmit errorcode: [0x%02X]" and gives SCardTransmit's code; a refused status
// word gives the code of the first matching rule, else dwRefused, and writes the rule's line or
// "<prefix><refused>: [0x%02X][0x%02X]" at iRefusedType.
struct CommandHandling {
    const char* pszTag;
    const char* pszPrefix = "";  // names one command of a sequence in its lines ("MSE - ")
    const char* pszRefused = "SCardTransmit Failed";
    int iRefusedType = MD_LOG_ERROR;  // trace where a refusal is an expected answer
    std::span<const StatusRule> rules = {};
    DWORD dwRefused = SCARD_E_UNEXPECTED;
};

// Sends a command with g_rgSCardT1Pci and no receive protocol information, offering the whole
// response buffer, and judges the answer by its handling (0 for 90 00). A command that overflowed
// its buffer is not sent: SCARD_E_INVALID_PARAMETER, logged as a transmission failure.
DWORD SendCommandTo(SCARDHANDLE hScard, const CommandApdu& cmd, BYTE* pbResponse, DWORD cbResponse,
                    DWORD* pcbResponse, const CommandHandling& handling);

template <size_t N>
DWORD SendCommand(SCARDHANDLE hScard, const CommandApdu& cmd, ResponseApdu<N>& rsp,
                  const CommandHandling& handling) {
    return SendCommandTo(hScard, cmd, rsp.buf.ab, (DWORD)N, &rsp.cb, handling);
}

// A command function's entry line now and its exit line when it returns, whichever way.
class CommandScope {
  public:
    enum class Entry {
        Plain,      // "Enter API..."
        Identified  // "Enter API -> P:%08X T:%08X"
    };
    CommandScope(const char* pszTag, Entry entry, const char* pszExit = "Exit API...");
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

  private:
    const char* m_pszTag;
    const char* m_pszExit;
};
