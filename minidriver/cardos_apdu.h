// Transport of the CardOS command layer: APDU assembly, SCardTransmit over T=1, status words.
#pragma once

#include "cardmod.h"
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

// One response APDU: data bytes then SW1 SW2, wiped when it goes (a decipherment's answer is
// plaintext).
template <size_t N>
struct ResponseApdu {
    WipedBuffer<N> buf;
    DWORD cb = 0;
    // SW1 SW2, or 0 when the card sent fewer than two bytes.
    WORD Status() const { return cb < 2 ? 0 : (WORD)((buf.ab[cb - 2] << 8) | buf.ab[cb - 1]); }
    BYTE Sw1() const { return (BYTE)(Status() >> 8); }
    BYTE Sw2() const { return (BYTE)(Status() & 0xFF); }
    DWORD DataLength() const { return cb < 2 ? 0 : cb - 2; }
    const BYTE* Data() const { return buf.ab; }
};

// Sends the command with g_rgSCardT1Pci and no receive protocol information, offering
// cbReceive bytes of the response buffer (at most its size). Returns SCardTransmit's code.
LONG TransmitRaw(SCARDHANDLE hScard, const CommandApdu& cmd, BYTE* pbResponse, DWORD cbReceive,
                 DWORD* pcbResponse);

template <size_t N>
LONG Transmit(SCARDHANDLE hScard, const CommandApdu& cmd, ResponseApdu<N>& rsp,
              DWORD cbReceive = (DWORD)N) {
    if (cbReceive > N) cbReceive = (DWORD)N;
    return TransmitRaw(hScard, cmd, rsp.buf.ab, cbReceive, &rsp.cb);
}
