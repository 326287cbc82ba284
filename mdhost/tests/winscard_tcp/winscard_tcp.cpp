// A WinSCard for Wine test runs: one reader whose card is served over loopback TCP by
// `vcard serve --listen`, at the address in VAULTIX_CARD_TCP ("127.0.0.1:PORT"). Wine's own
// WinSCard reaches no card on the test machines. Test code only: never shipped or installed.
#define WINSCARDDATA __declspec(dllexport)
#include <winsock2.h>
#include <windows.h>
#include <winscard.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "card_link.h"

using winscard_tcp::Bytes;
using winscard_tcp::CardLink;
using winscard_tcp::Control;

// These stand outside the unnamed namespace because programs refer to them by name, through
// SCARD_PCI_T0 and its siblings in winscard.h.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

namespace {

// The reader's name as a reader list: the name, then the NUL that ends the list.
const char kReader[] = "Vaultix TCP Reader 0\0";
// Must spell the same name as kReader: both lists are copied out with the one length below.
const wchar_t kReaderW[] = L"Vaultix TCP Reader 0\0";
// 22 characters: 20 of the name, the written NUL and the one the compiler adds. A char is one
// byte, so sizeof is a character count and holds for the wide list too.
constexpr DWORD kReaderChars = sizeof kReader;

// One open card handle. The link is owned here, so dropping the entry closes the socket; the ATR
// is kept from connect time so that status queries need no exchange.
struct Connection {
    std::unique_ptr<CardLink> link;
    Bytes atr;
};

// Everything the exported functions share. `lock` guards the other members, and it is also held
// during card exchanges, so calls on all cards run one at a time.
struct State {
    std::mutex lock;
    std::set<SCARDCONTEXT> contexts;
    std::map<SCARDHANDLE, Connection> cards;
    // Contexts and cards draw from the same counter, so a context value is not mistaken for a card
    // handle. It starts above zero, since ListReaders treats 0 as no context.
    ULONG_PTR next = 0x5C00;
};

State& state() {
    static State* s = new State;  // outlives every caller, including DLL detach
    return *s;
}

std::string CardAddress() {
    char value[64] = {};
    const DWORD size = GetEnvironmentVariableA("VAULTIX_CARD_TCP", value, sizeof value);
    // The call returns the length without the NUL on success, 0 when the variable is unset, and
    // the size needed when the buffer is too small. An address of up to 63 characters passes;
    // anything else counts as no address.
    return size > 0 && size < sizeof value ? std::string(value) : std::string();
}

// The caller must hold the lock. Taking it here would deadlock, as std::mutex is not recursive.
bool KnownContext(SCARDCONTEXT context) {
    return state().contexts.count(context) != 0;
}

// Copies a result out the WinSCard way: size query with a null buffer, SCARD_AUTOALLOCATE (the
// buffer argument then receives a block to free with SCardFreeMemory), or the caller's buffer.
template <typename Char>
LONG CopyOut(const Char* data, DWORD count, void* out, LPDWORD pcount) {
    if (pcount == nullptr) return SCARD_E_INVALID_PARAMETER;
    // The caller's room has to be read before the same variable is overwritten with the size
    // needed. That size is then reported on every path below, so a caller whose buffer was too
    // small can retry.
    const DWORD room = *pcount;
    *pcount = count;
    if (out == nullptr) return SCARD_S_SUCCESS;
    Char* target = static_cast<Char*>(out);
    if (room == SCARD_AUTOALLOCATE) {
        // Must stay malloc: SCardFreeMemory releases the block with free.
        target = static_cast<Char*>(std::malloc(count * sizeof(Char)));
        if (target == nullptr) return SCARD_E_NO_MEMORY;
        *static_cast<Char**>(out) = target;
    } else if (room < count) {
        return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::memcpy(target, data, count * sizeof(Char));
    return SCARD_S_SUCCESS;
}

// Opens a link, powers the card and stores both under a new handle. The output arguments are
// written only once everything has worked.
LONG Connect(SCARDCONTEXT context, bool rightReader, DWORD protocols, LPSCARDHANDLE card,
             LPDWORD active) {
    if (card == nullptr || active == nullptr) return SCARD_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(state().lock);
    if (!KnownContext(context)) return SCARD_E_INVALID_HANDLE;
    if (!rightReader || CardAddress().empty()) return SCARD_E_UNKNOWN_READER;
    // T=1 is the only protocol offered; a caller that allows T=0 or T=1 gets T=1.
    if ((protocols & SCARD_PROTOCOL_T1) == 0) return SCARD_E_PROTO_MISMATCH;
    Connection c{std::make_unique<CardLink>(CardAddress()), {}};
    // Power comes before the ATR request, as a card gives its ATR on being powered. An early
    // return destroys `c` and with it the connection.
    if (!c.link->ok() || !c.link->Send(Control::PowerOn)) return SCARD_E_NO_SMARTCARD;
    c.atr = c.link->Atr();
    if (c.atr.empty()) return SCARD_E_NO_SMARTCARD;
    *card = state().next++;
    *active = SCARD_PROTOCOL_T1;
    state().cards.emplace(*card, std::move(c));
    return SCARD_S_SUCCESS;
}

// The caller must hold the lock for as long as it uses the pointer, because SCardDisconnect may
// erase the entry.
Connection* Find(SCARDHANDLE card) {
    auto it = state().cards.find(card);
    return it == state().cards.end() ? nullptr : &it->second;
}

// The one reader while an address is set; a null context is allowed, as on Windows.
template <typename Char>
LONG ListReaders(SCARDCONTEXT context, const Char* list, void* readers, LPDWORD pcch) {
    {
        // The lock covers only the context lookup; the address and the reader list are not part of
        // the shared state.
        std::lock_guard<std::mutex> guard(state().lock);
        if (context != 0 && !KnownContext(context)) return SCARD_E_INVALID_HANDLE;
    }
    if (CardAddress().empty()) return SCARD_E_NO_READERS_AVAILABLE;
    return CopyOut(list, kReaderChars, readers, pcch);
}

// Both character widths end here; only the name list differs. Each output is optional, and a null
// one is skipped.
template <typename Char>
LONG Status(SCARDHANDLE card, const Char* name, DWORD nameCount, void* names, LPDWORD pcchNames,
            LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtr) {
    std::lock_guard<std::mutex> guard(state().lock);
    Connection* c = Find(card);
    if (c == nullptr) return SCARD_E_INVALID_HANDLE;
    // SCARD_SPECIFIC says the protocol is already settled, which holds from connect on.
    if (pdwState != nullptr) *pdwState = SCARD_SPECIFIC;
    if (pdwProtocol != nullptr) *pdwProtocol = SCARD_PROTOCOL_T1;
    if (pcchNames != nullptr) {
        const LONG rc = CopyOut(name, nameCount, names, pcchNames);
        // A name buffer that is too small ends the call before the ATR is copied, though the state
        // and protocol have been written by then.
        if (rc != SCARD_S_SUCCESS) return rc;
    }
    if (pcbAtr == nullptr) return SCARD_S_SUCCESS;
    // A null `pbAtr` with a length pointer makes this a size query.
    return CopyOut(c->atr.data(), (DWORD)c->atr.size(), pbAtr, pcbAtr);
}

}  // namespace

// The scope and the reserved arguments are ignored: every context is just a fresh number in the
// set.
LONG WINAPI SCardEstablishContext(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT context) {
    if (context == nullptr) return SCARD_E_INVALID_PARAMETER;
    std::lock_guard<std::mutex> guard(state().lock);
    *context = state().next++;
    state().contexts.insert(*context);
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
    std::lock_guard<std::mutex> guard(state().lock);
    // erase returns how many entries it removed, so releasing a context twice reports an invalid
    // handle the second time.
    return state().contexts.erase(context) != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT context) {
    std::lock_guard<std::mutex> guard(state().lock);
    return KnownContext(context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

// The reader group argument is ignored.
LONG WINAPI SCardListReadersA(SCARDCONTEXT context, LPCSTR, LPSTR readers, LPDWORD pcch) {
    return ListReaders(context, kReader, readers, pcch);
}

LONG WINAPI SCardListReadersW(SCARDCONTEXT context, LPCWSTR, LPWSTR readers, LPDWORD pcch) {
    return ListReaders(context, kReaderW, readers, pcch);
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, LPCSTR reader, DWORD, DWORD protocols,
                          LPSCARDHANDLE card, LPDWORD active) {
    // strcmp stops at the first NUL, so the list terminator in kReader does not disturb the
    // comparison.
    const bool right = reader != nullptr && std::strcmp(reader, kReader) == 0;
    return Connect(context, right, protocols, card, active);
}

LONG WINAPI SCardConnectW(SCARDCONTEXT context, LPCWSTR reader, DWORD, DWORD protocols,
                          LPSCARDHANDLE card, LPDWORD active) {
    const bool right = reader != nullptr && std::wcscmp(reader, kReaderW) == 0;
    return Connect(context, right, protocols, card, active);
}

// Keeps the same link and handle. SCARD_LEAVE_CARD sends nothing to the card.
LONG WINAPI SCardReconnect(SCARDHANDLE card, DWORD, DWORD protocols, DWORD initialization,
                           LPDWORD active) {
    std::lock_guard<std::mutex> guard(state().lock);
    Connection* c = Find(card);
    if (c == nullptr) return SCARD_E_INVALID_HANDLE;
    if ((protocols & SCARD_PROTOCOL_T1) == 0) return SCARD_E_PROTO_MISMATCH;
    if (initialization == SCARD_RESET_CARD && !c->link->Send(Control::Reset))
        return SCARD_F_COMM_ERROR;
    // The && sends power on only after power off went through.
    if (initialization == SCARD_UNPOWER_CARD &&
        !(c->link->Send(Control::PowerOff) && c->link->Send(Control::PowerOn)))
        return SCARD_F_COMM_ERROR;
    if (active != nullptr) *active = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
    std::lock_guard<std::mutex> guard(state().lock);
    Connection* c = Find(card);
    if (c == nullptr) return SCARD_E_INVALID_HANDLE;
    // The results of these sends are ignored, because the connection is dropped either way.
    if (disposition == SCARD_RESET_CARD) c->link->Send(Control::Reset);
    if (disposition == SCARD_UNPOWER_CARD || disposition == SCARD_EJECT_CARD)
        c->link->Send(Control::PowerOff);
    // Destroys the CardLink, which closes the socket; `c` dangles from here on.
    state().cards.erase(card);
    return SCARD_S_SUCCESS;
}

// One host per card here: transactions have nobody to exclude.
LONG WINAPI SCardBeginTransaction(SCARDHANDLE card) {
    // Held only for the handle check, so an open transaction does not block other calls.
    std::lock_guard<std::mutex> guard(state().lock);
    return Find(card) != nullptr ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE card, DWORD) {
    std::lock_guard<std::mutex> guard(state().lock);
    return Find(card) != nullptr ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardStatusA(SCARDHANDLE card, LPSTR names, LPDWORD pcchNames, LPDWORD pdwState,
                         LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtr) {
    return Status(card, kReader, kReaderChars, names, pcchNames, pdwState, pdwProtocol, pbAtr,
                  pcbAtr);
}

LONG WINAPI SCardStatusW(SCARDHANDLE card, LPWSTR names, LPDWORD pcchNames, LPDWORD pdwState,
                         LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtr) {
    return Status(card, kReaderW, kReaderChars, names, pcchNames, pdwState, pdwProtocol, pbAtr,
                  pcbAtr);
}

// Sends one command APDU and waits for its answer. `receiveLength` is the buffer's room on the way
// in and the answer's length on the way out.
LONG WINAPI SCardTransmit(SCARDHANDLE card, LPCSCARD_IO_REQUEST, LPCBYTE send, DWORD sendLength,
                          LPSCARD_IO_REQUEST, LPBYTE receive, LPDWORD receiveLength) {
    if (send == nullptr || receive == nullptr || receiveLength == nullptr)
        return SCARD_E_INVALID_PARAMETER;
    // Held across the whole exchange, so that another thread's command cannot come between this
    // one and its answer on the same socket.
    std::lock_guard<std::mutex> guard(state().lock);
    Connection* c = Find(card);
    if (c == nullptr) return SCARD_E_INVALID_HANDLE;
    Bytes response;
    if (!c->link->Exchange(send, sendLength, &response)) return SCARD_F_COMM_ERROR;
    // The answer has already left the link by now, so it is lost to the caller; repeating the call
    // would run the command again.
    if (response.size() > *receiveLength) return SCARD_E_INSUFFICIENT_BUFFER;
    std::memcpy(receive, response.data(), response.size());
    *receiveLength = (DWORD)response.size();
    return SCARD_S_SUCCESS;
}

// The reader always holds its card while an address is set (the server keeps it inserted); the
// event count in the high word stays 0, as no card is ever swapped.
LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT context, DWORD, LPSCARD_READERSTATEA states,
                                  DWORD count) {
    {
        std::lock_guard<std::mutex> guard(state().lock);
        if (!KnownContext(context)) return SCARD_E_INVALID_HANDLE;
    }
    if (count > 0 && states == nullptr) return SCARD_E_INVALID_PARAMETER;
    // Read once, so that all entries of one call are judged by the same setting.
    const bool served = !CardAddress().empty();
    for (DWORD i = 0; i < count; ++i) {
        SCARD_READERSTATEA& rs = states[i];
        const bool ours =
            served && rs.szReader != nullptr && std::strcmp(rs.szReader, kReader) == 0;
        const DWORD now = ours ? SCARD_STATE_PRESENT : SCARD_STATE_UNKNOWN;
        // Callers usually pass the last event state back as the current one, so its changed bit is
        // removed before comparing. From 0 a present card gives 0x20 | 0x02 = 0x22; passing 0x22
        // back leaves 0x20, which equals `now`, and no change is reported. The timeout is ignored
        // and the call returns at once.
        const DWORD before = rs.dwCurrentState & ~static_cast<DWORD>(SCARD_STATE_CHANGED);
        rs.dwEventState = now | (now != before ? SCARD_STATE_CHANGED : 0);
        rs.cbAtr = 0;
    }
    return SCARD_S_SUCCESS;
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID memory) {
    // Takes the blocks CopyOut allocates, for reader lists and ATRs alike; free does nothing with
    // a null pointer.
    std::free(const_cast<void*>(memory));
    return SCARD_S_SUCCESS;
}
