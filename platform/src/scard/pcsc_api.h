// The real readers: the system's PC/SC resource manager, loaded at run time. On Linux that is
// pcsclite (libpcsclite.so.1, scard/pcsc_api_posix.cpp); on Windows the system's winscard.dll
// (scard/pcsc_api_win32.cpp), which the virtual readers are put in front of.
//
// Everything here speaks Windows values: status codes as 32-bit LONG numbers, Windows protocol
// and card-state numbers, 32-bit lengths. pcsclite's own types (its DWORD is unsigned long) and
// its differing numbers stay inside the pcsclite files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::pcsc {

// The resource manager's SCARDCONTEXT and SCARDHANDLE (pointer-sized on both systems).
using Handle = std::intptr_t;

// Loads the library on first use and opens a context. SCARD_E_NO_SERVICE when the library is
// missing or turned off, or its service is not running. On Linux $VAULTIX_PCSCLITE may name
// another library file, and "none" turns real readers off.
int32_t establish_context(uint32_t scope, Handle* context);
int32_t release_context(Handle context);

// The reader names pcscd knows; an empty list (and success) when there are none.
int32_t list_readers(Handle context, std::vector<std::string>* names);

struct ReaderState {
    std::string reader;
    uint32_t current_state = 0;  // SCARD_STATE_* bits (same numbers on both sides)
    uint32_t event_state = 0;
    std::vector<uint8_t> atr;
};
// One SCardGetStatusChange call; event_state and atr are filled in, also on SCARD_E_TIMEOUT.
int32_t get_status_change(Handle context, uint32_t timeout_ms, std::vector<ReaderState>* states);

int32_t connect(Handle context, const std::string& reader, uint32_t share, uint32_t protocols,
                Handle* card, uint32_t* active_protocol);
int32_t reconnect(Handle card, uint32_t share, uint32_t protocols, uint32_t initialization,
                  uint32_t* active_protocol);
int32_t disconnect(Handle card, uint32_t disposition);
int32_t begin_transaction(Handle card);
int32_t end_transaction(Handle card, uint32_t disposition);

struct CardStatus {
    std::string reader;
    uint32_t state = 0;     // Windows SCARD_ABSENT ... SCARD_SPECIFIC
    uint32_t protocol = 0;  // Windows SCARD_PROTOCOL_*
    std::vector<uint8_t> atr;
};
int32_t status(Handle card, CardStatus* out);

// Sends an APDU with the PCI of protocol (a Windows SCARD_PROTOCOL_* value). On entry
// *receive_length is the capacity of receive; on return the answer's length.
int32_t transmit(Handle card, uint32_t protocol, const uint8_t* send, uint32_t send_length,
                 uint8_t* receive, uint32_t* receive_length);

}  // namespace platform::pcsc
