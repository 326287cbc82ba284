// pcsclite's binary interface on Linux (LP64), declared here from its published API so that
// building needs no pcsclite headers and nothing else sees pcsclite's types: its DWORD is
// unsigned long and its LONG long, where the Windows ones are 32 bits. Only the pcsclite_*.cpp
// files include this.
#pragma once

#include <cstddef>

namespace platform::pcsc::abi {

using DWORD = unsigned long;
using LONG = long;
using SCARDCONTEXT = long;
using SCARDHANDLE = long;

constexpr size_t kMaxAtrSize = 33;
constexpr size_t kMaxReaderName = 128;
constexpr DWORD kAutoallocate = static_cast<DWORD>(-1);

struct ReaderState {
    const char* szReader;
    void* pvUserData;
    DWORD dwCurrentState;
    DWORD dwEventState;
    DWORD cbAtr;
    unsigned char rgbAtr[kMaxAtrSize];
};

struct IoRequest {
    DWORD dwProtocol;
    DWORD cbPciLength;
};

constexpr LONG kSuccess = 0;
constexpr LONG kInternalError = 0x80100001;
constexpr LONG kInsufficientBuffer = 0x80100008;
constexpr LONG kNoService = 0x8010001D;
constexpr LONG kNoReadersAvailable = 0x8010002E;

constexpr DWORD kProtocolT0 = 0x0001;
constexpr DWORD kProtocolT1 = 0x0002;
constexpr DWORD kProtocolRaw = 0x0004;

// SCardStatus card states are bits here.
constexpr DWORD kAbsent = 0x0002;
constexpr DWORD kPresent = 0x0004;
constexpr DWORD kSwallowed = 0x0008;
constexpr DWORD kPowered = 0x0010;
constexpr DWORD kNegotiable = 0x0020;
constexpr DWORD kSpecific = 0x0040;

using EstablishContext = LONG (*)(DWORD, const void*, const void*, SCARDCONTEXT*);
using ReleaseContext = LONG (*)(SCARDCONTEXT);
using ListReaders = LONG (*)(SCARDCONTEXT, const char*, char*, DWORD*);
using FreeMemory = LONG (*)(SCARDCONTEXT, const void*);
using GetStatusChange = LONG (*)(SCARDCONTEXT, DWORD, ReaderState*, DWORD);
using Connect = LONG (*)(SCARDCONTEXT, const char*, DWORD, DWORD, SCARDHANDLE*, DWORD*);
using Reconnect = LONG (*)(SCARDHANDLE, DWORD, DWORD, DWORD, DWORD*);
using Disconnect = LONG (*)(SCARDHANDLE, DWORD);
using BeginTransaction = LONG (*)(SCARDHANDLE);
using EndTransaction = LONG (*)(SCARDHANDLE, DWORD);
using Status = LONG (*)(SCARDHANDLE, char*, DWORD*, DWORD*, DWORD*, unsigned char*, DWORD*);
using Transmit = LONG (*)(SCARDHANDLE, const IoRequest*, const unsigned char*, DWORD, IoRequest*,
                          unsigned char*, DWORD*);

static_assert(sizeof(DWORD) == sizeof(void*), "pcsclite's DWORD is unsigned long (LP64)");
static_assert(sizeof(ReaderState) == 80, "pcsclite's SCARD_READERSTATE layout");

// The pcsclite functions this layer calls, resolved when the library is loaded.
struct Api {
    EstablishContext establish_context;
    ReleaseContext release_context;
    ListReaders list_readers;
    FreeMemory free_memory;
    GetStatusChange get_status_change;
    Connect connect;
    Reconnect reconnect;
    Disconnect disconnect;
    BeginTransaction begin_transaction;
    EndTransaction end_transaction;
    Status status;
    Transmit transmit;
};

// Loads the library on first use ($VAULTIX_PCSCLITE names another file); null when it is
// missing or incomplete.
const Api* api();

// True when $VAULTIX_PCSCLITE is "none": real readers are turned off.
bool turned_off();

}  // namespace platform::pcsc::abi
