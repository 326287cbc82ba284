// WinSCard with the Windows API's types and status codes.
//
// Real readers come from pcsclite, loaded at run time (libpcsclite.so.1); when it is missing or
// pcscd is not running they are simply absent. In-process virtual readers (virtual_reader.h)
// are listed after the real ones and answer SCardTransmit through their attached card.
// $VAULTIX_PCSCLITE may name another library file; "none" leaves the real readers out (tests
// that need a predictable reader list).
#pragma once

#include "platform/win32_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Contexts and card handles are pointer-sized integers, not pointers, so the compiler takes one
// for the other without complaint. The usual order is SCardEstablishContext, SCardConnectA, the
// transaction and SCardTransmit calls, SCardDisconnect, then SCardReleaseContext.
typedef ULONG_PTR SCARDCONTEXT;
typedef SCARDCONTEXT* PSCARDCONTEXT;
typedef SCARDCONTEXT* LPSCARDCONTEXT;
typedef ULONG_PTR SCARDHANDLE;
typedef SCARDHANDLE* PSCARDHANDLE;
typedef SCARDHANDLE* LPSCARDHANDLE;

// With a 32-bit DWORD this is 8 bytes. On 64-bit Linux pcsclite's own DWORD is an unsigned long,
// which makes its structure of the same name 16 bytes, so the two cannot be cast into each other.
typedef struct _SCARD_IO_REQUEST {
    DWORD dwProtocol;
    DWORD cbPciLength;
} SCARD_IO_REQUEST, *PSCARD_IO_REQUEST, *LPSCARD_IO_REQUEST;
typedef const SCARD_IO_REQUEST* LPCSCARD_IO_REQUEST;

extern const SCARD_IO_REQUEST g_rgSCardT0Pci;
extern const SCARD_IO_REQUEST g_rgSCardT1Pci;
extern const SCARD_IO_REQUEST g_rgSCardRawPci;
// These expand to the address of a const object, so they fit pioSendPci but not pioRecvPci, which
// is not const because the call may write there.
#define SCARD_PCI_T0 (&g_rgSCardT0Pci)
#define SCARD_PCI_T1 (&g_rgSCardT1Pci)
#define SCARD_PCI_RAW (&g_rgSCardRawPci)

// An ATR is at most 33 bytes under ISO 7816-3: the initial character and up to 32 more. The array
// in the structure below is rounded up to 36, a multiple of 4.
#define SCARD_ATR_LENGTH 33
typedef struct {
    LPCSTR szReader;
    LPVOID pvUserData;
    // The caller fills this in with the state it already knows, and SCardGetStatusChangeA waits
    // for a difference and reports in dwEventState. Copy the reported state here before the next
    // wait, or the same change is reported again.
    DWORD dwCurrentState;
    DWORD dwEventState;
    DWORD cbAtr;
    BYTE rgbAtr[36];
} SCARD_READERSTATEA, *PSCARD_READERSTATEA, *LPSCARD_READERSTATEA;

#define SCARD_SCOPE_USER 0
#define SCARD_SCOPE_TERMINAL 1
#define SCARD_SCOPE_SYSTEM 2

// Share modes are plain numbers, not bits: exclusive 1 combined with shared 2 would give 3, which
// is direct.
#define SCARD_SHARE_EXCLUSIVE 1
#define SCARD_SHARE_SHARED 2
#define SCARD_SHARE_DIRECT 3

// Protocols are bits, so a caller may offer several: Tx is 1 | 2 = 3. pcsclite gives RAW the value
// 4 instead of 0x00010000, so that one differs between the two interfaces.
#define SCARD_PROTOCOL_UNDEFINED 0x00000000
#define SCARD_PROTOCOL_T0 0x00000001
#define SCARD_PROTOCOL_T1 0x00000002
#define SCARD_PROTOCOL_RAW 0x00010000
#define SCARD_PROTOCOL_Tx (SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)

#define SCARD_LEAVE_CARD 0
#define SCARD_RESET_CARD 1
#define SCARD_UNPOWER_CARD 2
#define SCARD_EJECT_CARD 3

// UNAWARE is zero, so compare for equality instead of masking. The others are bits that occur
// together: a card that has just arrived can show 0x22, PRESENT with CHANGED.
#define SCARD_STATE_UNAWARE 0x00000000
#define SCARD_STATE_IGNORE 0x00000001
#define SCARD_STATE_CHANGED 0x00000002
#define SCARD_STATE_UNKNOWN 0x00000004
#define SCARD_STATE_UNAVAILABLE 0x00000008
#define SCARD_STATE_EMPTY 0x00000010
#define SCARD_STATE_PRESENT 0x00000020
#define SCARD_STATE_ATRMATCH 0x00000040
#define SCARD_STATE_EXCLUSIVE 0x00000080
#define SCARD_STATE_INUSE 0x00000100
#define SCARD_STATE_MUTE 0x00000200
#define SCARD_STATE_UNPOWERED 0x00000400

// SCardStatus card states.
#define SCARD_UNKNOWN 0
// These are consecutive numbers to compare with ==. pcsclite reports the same states as a bit mask
// (absent 2, present 4, specific 0x40), so its value 2 means absent where 2 here means present.
#define SCARD_ABSENT 1
#define SCARD_PRESENT 2
#define SCARD_SWALLOWED 3
#define SCARD_POWERED 4
#define SCARD_NEGOTIABLE 5
#define SCARD_SPECIFIC 6

// Has the same bits as INFINITE, but stands in a length argument. The buffer argument then carries
// the address of a pointer, cast to LPSTR, and the length must be set to this again before another
// such call.
#define SCARD_AUTOALLOCATE ((DWORD)(-1))
#define INFINITE 0xFFFFFFFF

#define SCARD_S_SUCCESS 0L
// The cast makes the code a negative 32-bit LONG, here -2146435071, so it compares equal to a
// returned status without mixing signed and unsigned.
#define SCARD_F_INTERNAL_ERROR ((LONG)0x80100001)
#define SCARD_E_CANCELLED ((LONG)0x80100002)
#define SCARD_E_INVALID_HANDLE ((LONG)0x80100003)
#define SCARD_E_INVALID_PARAMETER ((LONG)0x80100004)
#define SCARD_E_INVALID_TARGET ((LONG)0x80100005)
#define SCARD_E_NO_MEMORY ((LONG)0x80100006)
#define SCARD_F_WAITED_TOO_LONG ((LONG)0x80100007)
#define SCARD_E_INSUFFICIENT_BUFFER ((LONG)0x80100008)
#define SCARD_E_UNKNOWN_READER ((LONG)0x80100009)
#define SCARD_E_TIMEOUT ((LONG)0x8010000A)
#define SCARD_E_SHARING_VIOLATION ((LONG)0x8010000B)
#define SCARD_E_NO_SMARTCARD ((LONG)0x8010000C)
#define SCARD_E_UNKNOWN_CARD ((LONG)0x8010000D)
#define SCARD_E_CANT_DISPOSE ((LONG)0x8010000E)
#define SCARD_E_PROTO_MISMATCH ((LONG)0x8010000F)
#define SCARD_E_NOT_READY ((LONG)0x80100010)
#define SCARD_E_INVALID_VALUE ((LONG)0x80100011)
#define SCARD_E_SYSTEM_CANCELLED ((LONG)0x80100012)
#define SCARD_F_COMM_ERROR ((LONG)0x80100013)
#define SCARD_F_UNKNOWN_ERROR ((LONG)0x80100014)
#define SCARD_E_INVALID_ATR ((LONG)0x80100015)
#define SCARD_E_NOT_TRANSACTED ((LONG)0x80100016)
#define SCARD_E_READER_UNAVAILABLE ((LONG)0x80100017)
#define SCARD_P_SHUTDOWN ((LONG)0x80100018)
#define SCARD_E_PCI_TOO_SMALL ((LONG)0x80100019)
#define SCARD_E_READER_UNSUPPORTED ((LONG)0x8010001A)
#define SCARD_E_DUPLICATE_READER ((LONG)0x8010001B)
#define SCARD_E_CARD_UNSUPPORTED ((LONG)0x8010001C)
#define SCARD_E_NO_SERVICE ((LONG)0x8010001D)
#define SCARD_E_SERVICE_STOPPED ((LONG)0x8010001E)
#define SCARD_E_UNEXPECTED ((LONG)0x8010001F)
#define SCARD_E_ICC_INSTALLATION ((LONG)0x80100020)
#define SCARD_E_ICC_CREATEORDER ((LONG)0x80100021)
#define SCARD_E_UNSUPPORTED_FEATURE ((LONG)0x80100022)
#define SCARD_E_DIR_NOT_FOUND ((LONG)0x80100023)
#define SCARD_E_FILE_NOT_FOUND ((LONG)0x80100024)
#define SCARD_E_NO_DIR ((LONG)0x80100025)
#define SCARD_E_NO_FILE ((LONG)0x80100026)
#define SCARD_E_NO_ACCESS ((LONG)0x80100027)
#define SCARD_E_WRITE_TOO_MANY ((LONG)0x80100028)
#define SCARD_E_BAD_SEEK ((LONG)0x80100029)
#define SCARD_E_INVALID_CHV ((LONG)0x8010002A)
#define SCARD_E_UNKNOWN_RES_MNG ((LONG)0x8010002B)
#define SCARD_E_NO_SUCH_CERTIFICATE ((LONG)0x8010002C)
#define SCARD_E_CERTIFICATE_UNAVAILABLE ((LONG)0x8010002D)
#define SCARD_E_NO_READERS_AVAILABLE ((LONG)0x8010002E)
#define SCARD_E_COMM_DATA_LOST ((LONG)0x8010002F)
#define SCARD_E_NO_KEY_CONTAINER ((LONG)0x80100030)
#define SCARD_E_SERVER_TOO_BUSY ((LONG)0x80100031)
// The W codes carry the same 0x8010 upper half as the E codes, so a sign test treats them as
// failures too.
#define SCARD_W_UNSUPPORTED_CARD ((LONG)0x80100065)
#define SCARD_W_UNRESPONSIVE_CARD ((LONG)0x80100066)
#define SCARD_W_UNPOWERED_CARD ((LONG)0x80100067)
// After this status the handle needs SCardReconnect, and whatever the card had unlocked, such as a
// verified PIN, has to be presented again.
#define SCARD_W_RESET_CARD ((LONG)0x80100068)
#define SCARD_W_REMOVED_CARD ((LONG)0x80100069)
#define SCARD_W_SECURITY_VIOLATION ((LONG)0x8010006A)
#define SCARD_W_WRONG_CHV ((LONG)0x8010006B)
#define SCARD_W_CHV_BLOCKED ((LONG)0x8010006C)
#define SCARD_W_EOF ((LONG)0x8010006D)
#define SCARD_W_CANCELLED_BY_USER ((LONG)0x8010006E)
#define SCARD_W_CARD_NOT_AUTHENTICATED ((LONG)0x8010006F)

LONG WINAPI SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                                  LPSCARDCONTEXT phContext);
LONG WINAPI SCardReleaseContext(SCARDCONTEXT hContext);
LONG WINAPI SCardIsValidContext(SCARDCONTEXT hContext);
// Multi-string of reader names (each terminated, then one more terminator). A null mszReaders
// asks for the size; SCARD_AUTOALLOCATE returns a block freed with SCardFreeMemory;
// SCARD_E_NO_READERS_AVAILABLE when there is none.
LONG WINAPI SCardListReadersA(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders,
                              LPDWORD pcchReaders);
LONG WINAPI SCardFreeMemory(SCARDCONTEXT hContext, LPCVOID pvMem);
LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT hContext, DWORD dwTimeout,
                                  LPSCARD_READERSTATEA rgReaderStates, DWORD cReaders);
LONG WINAPI SCardConnectA(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,
                          DWORD dwPreferredProtocols, LPSCARDHANDLE phCard,
                          LPDWORD pdwActiveProtocol);
// The handle is passed by value and stays the same; only the share mode and protocol are
// negotiated anew.
LONG WINAPI SCardReconnect(SCARDHANDLE hCard, DWORD dwShareMode, DWORD dwPreferredProtocols,
                           DWORD dwInitialization, LPDWORD pdwActiveProtocol);
LONG WINAPI SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition);
// Pair each successful call with SCardEndTransaction. Calls may nest on one handle, and a virtual
// card is told only about the outermost pair.
LONG WINAPI SCardBeginTransaction(SCARDHANDLE hCard);
LONG WINAPI SCardEndTransaction(SCARDHANDLE hCard, DWORD dwDisposition);
LONG WINAPI SCardStatusA(SCARDHANDLE hCard, LPSTR mszReaderNames, LPDWORD pcchReaderLen,
                         LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen);
// Success means the exchange worked, not that the card agreed: its verdict is in SW1 SW2, the last
// two bytes received. *pcbRecvLength is the buffer's capacity going in and the response length
// coming out, so set it again before each call.
LONG WINAPI SCardTransmit(SCARDHANDLE hCard, LPCSCARD_IO_REQUEST pioSendPci, LPCBYTE pbSendBuffer,
                          DWORD cbSendLength, LPSCARD_IO_REQUEST pioRecvPci, LPBYTE pbRecvBuffer,
                          LPDWORD pcbRecvLength);

// Being macros, these rename every later use of the identifier, including a member or variable of
// that name, but not text inside a string literal.
#define SCardListReaders SCardListReadersA
#define SCardGetStatusChange SCardGetStatusChangeA
#define SCardConnect SCardConnectA
#define SCardStatus SCardStatusA
#define SCARD_READERSTATE SCARD_READERSTATEA
#define LPSCARD_READERSTATE LPSCARD_READERSTATEA

#ifdef __cplusplus
}
#endif
